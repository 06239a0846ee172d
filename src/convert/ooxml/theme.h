// The theme of an office document: its major and minor font families and its
// colour scheme by slot name, and the hexadecimal colour parser every office
// reader uses. Nothing here fails: a missing theme gives empty results.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "convert/common/font_family.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

struct OoxmlPackage;

struct ThemeFonts {
  FontClass major_class = FontClass::sans;
  FontFamilyId major_family = 0;
  FontClass minor_class = FontClass::sans;
  FontFamilyId minor_family = 0;
};

// Slot name without "a:" (dk1, accent1, ...) plus the aliases tx1, bg1, tx2, bg2.
using ThemeColors = std::map<std::string, Rgb, std::less<>>;

ThemeFonts read_theme_fonts(const OoxmlPackage& package, std::string_view part);
ThemeColors read_theme_colors(const OoxmlPackage& package, std::string_view part);
// RRGGBB or AARRGGBB; anything else black, an unreadable pair 0.
Rgb parse_rgb_hex(std::string_view text);
// Exactly 6 or 8 ASCII hexadecimal digits.
bool is_hex_color(std::string_view text);

}  // namespace kavro::convert
