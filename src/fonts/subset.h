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

// By registry index.
using FontSubsets = std::map<std::size_t, FontSubset>;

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

// The ToUnicode CMap for codes and their texts (in ascending code order).
std::string to_unicode_cmap(const std::map<std::uint16_t, std::string>& texts);

}  // namespace kavro::fonts
