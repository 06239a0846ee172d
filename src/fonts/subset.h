// Font subsets of one piece of output (an annotation appearance, a converted
// document): the glyphs it shows per registry font, then the data of each
// embedded composite font (subset program, widths, ToUnicode CMap, metrics).
//
// The subset program numbers its glyphs as the subsetter's plan does, so the
// codes a content stream writes are known once all glyphs are recorded:
// record every glyph, call prepare_embedding, write the content with
// PreparedFonts::code, then hand the prepared fonts to the PDF writer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/registry.h"

namespace kavro::fonts {

// One registry font used by the output. Ids are handed out in first-use
// order, glyph 0 first.
struct FontSubset {
  std::uint16_t next_id = 0;
  std::map<std::uint16_t, std::uint16_t> old_to_new;
  std::vector<std::uint16_t> new_to_old;
  std::map<std::uint16_t, std::string> texts;  // the first non-empty text of an id
  std::map<std::uint16_t, float> widths;       // the last width recorded for an id
};

// Characters no font has keep their text: each distinct character, with the
// advance it is drawn with, gets a code of a small Type3 font that draws an
// empty box and whose ToUnicode CMap gives the character back, so search and
// copy still find it.
inline constexpr std::size_t kMissingCodesPerFont = 256;
struct MissingGlyph {
  std::string text;
  std::uint16_t width = 0;  // thousandths of an em
};
struct MissingGlyphs {
  std::map<std::pair<std::string, std::uint16_t>, std::size_t> numbers;
  std::vector<MissingGlyph> glyphs;  // number n: code n % 256 of font n / 256
};
struct MissingCode {
  std::size_t font = 0;  // its resource name is missing_font_name(font)
  std::uint8_t code = 0;
};
MissingCode record_missing(MissingGlyphs& missing, std::string_view text, std::uint16_t width);
// "M1", "M2", ...
std::string missing_font_name(std::size_t font);

// By registry index, and the characters no font has. A map with one more
// member, so that what is written per font reads as the map it is.
struct FontSubsets : std::map<std::size_t, FontSubset> {
  MissingGlyphs missing;
};

// The id of the glyph in its subset (first use order).
std::uint16_t record_glyph(FontSubsets& subsets, std::size_t index, const ShapedGlyph& glyph);

// Without subset tag; "Font" + index when the file name gives nothing.
std::string font_postscript_name(FontRegistry& registry, std::size_t index);
// Six capital letters that depend on the index only, different for every
// index a registry can hold.
std::string subset_tag(std::size_t index);

// Everything the PDF writer needs for one embedded font; metrics in
// thousandths of an em.
struct EmbeddableFont {
  std::size_t index = 0;
  std::string resource_name;  // "U" + index
  std::string base_font;      // subset tag + "+" + PostScript name
  bool cff = false;           // CFF outlines, else TrueType
  std::string program;        // the subset font program
  float bbox[4] = {0, 0, 0, 0};
  float ascent = 0;
  float descent = 0;
  float cap_height = 0;
  std::vector<float> widths;         // W from code 0, one entry per code up to the highest recorded
  std::string to_unicode;            // the CMap stream's text
  std::vector<std::uint16_t> codes;  // first-use id -> code in the subset program
};

class PreparedFonts {
 public:
  std::vector<EmbeddableFont> fonts;  // ascending registry index; skipped fonts absent
  // The two-byte code to write for a recorded id; nullopt when its font was
  // not embedded.
  std::optional<std::uint16_t> code(std::size_t index, std::uint16_t id) const;
};

// Subsets every font; a font whose bytes, face or subsetting fail is skipped.
PreparedFonts prepare_embedding(FontRegistry& registry, const FontSubsets& subsets);

// The ToUnicode CMap for codes of `code_bytes` bytes (2, or 1 for a simple
// font) and their texts, in ascending code order.
std::string to_unicode_cmap(const std::map<std::uint16_t, std::string>& texts, int code_bytes = 2);

}  // namespace kavro::fonts
