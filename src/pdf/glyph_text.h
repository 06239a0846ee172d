// Text set in the fonts of the font registry, written into content streams:
// shaped glyph runs under their first-use ids (turned into subset codes once
// the subsets are prepared), and characters no font has as boxes of a small
// Type3 font whose ToUnicode keeps them. Measuring and drawing agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/subset.h"

namespace kavro::pdf {

struct GlyphStyle {
  float size = 0;  // points
  bool bold = false;
  bool italic = false;
  // The standard family (fonts::kFamily...) whose "?" gives a character no
  // font has its advance.
  std::uint8_t standard_family = 0;
  // Right-to-left glyphs written first letter first, each placed where it
  // shows, so that readers taking the content's order read them as typed.
  bool logical_order = false;
};

// Points. Split by coverage, `preferred` first.
float glyph_text_width(std::string_view text, std::optional<std::size_t> preferred, const GlyphStyle& style);

// Draws `text` from (x, y) on the baseline in `colour` ("r g b"): each font
// run in its own "q BT /U<index> ... ET Q" block (bold and italic imitated
// where the face lacks them), characters no font has in "BT /M<n> ... ET".
void emit_glyph_text(std::string& content, fonts::FontSubsets& subsets, std::string_view text,
                     std::optional<std::size_t> preferred, const GlyphStyle& style, std::string_view colour, float x,
                     float y);

// The first-use ids of the registry-font blocks become the codes of the
// prepared subsets (0 for a font that was not embedded).
std::string remap_glyph_codes(const std::string& content, const fonts::PreparedFonts& prepared);

// Content drawn with emit_glyph_text made ready to embed on its own (an
// appearance, a form): the subsets of its glyphs prepared and its codes
// those of the subsets. The fonts it names are those of embed_text_fonts.
struct GlyphDrawing {
  std::string content;
  fonts::PreparedFonts prepared;
  fonts::MissingGlyphs missing;
};
GlyphDrawing finish_glyph_text(const std::string& content, const fonts::FontSubsets& subsets);

}  // namespace kavro::pdf
