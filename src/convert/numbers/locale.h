// How spreadsheet values read in the user's language: number separators, the
// short date pattern of the built-in date formats, month and day names, the
// currency of the built-in currency formats.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kavro::convert {

struct SheetLocale {
  std::string_view group_separator;
  std::string_view date_pattern;
  std::array<std::string_view, 12> month_names;  // January first
  std::array<std::string_view, 12> month_abbrevs;
  std::array<std::string_view, 7> day_names;  // Sunday first
  std::array<std::string_view, 7> day_abbrevs;
  char decimal_separator = '.';
  // The currency of the built-in currency and accounting formats, and
  // whether it follows the number ("1 500,50 €") or leads it ("$1,500.50").
  std::string_view currency = "$";
  bool currency_after = false;
};

// Exactly "fr", "de", "es", "it" or "pt" picks that language; anything else
// is English. The texts are the program's constants.
const SheetLocale& spreadsheet_locale(std::string_view lang);

// The language a format's locale tag names by its Windows language id
// ("[$-40C]", "[$-807]"): ours when its primary language is one of the six,
// whatever the region; none for any other.
const SheetLocale* locale_of_language_id(std::uint32_t id);

}  // namespace kavro::convert
