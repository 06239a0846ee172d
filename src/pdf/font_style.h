// What a font's base name says about the text drawn with it: bold, italic,
// the family without subset tag and style suffixes, and the subset tag.
#pragma once

#include <string>
#include <string_view>

namespace kavro::pdf {

struct FontStyle {
  bool bold = false;
  bool italic = false;
};

FontStyle font_style(std::string_view base_name);

// "ABCDEF+Arial-BoldMT" -> "Arial", "TimesNewRomanPS-ItalicMT" -> "TimesNewRoman".
std::string font_family(std::string_view base_name);

// Six capital letters A to Z, "+", and at least one byte after it.
bool has_subset_tag(std::string_view base_name);

}  // namespace kavro::pdf
