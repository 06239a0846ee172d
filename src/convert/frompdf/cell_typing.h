// Typing of worksheet cell texts: percentages, amounts of money and plain
// numbers written with spaces, "," or "." separators, a sign or parentheses,
// become numbers with a number format that shows them as printed; everything
// else stays text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::convert::frompdf {

struct TypedCell {
  bool numeric = false;
  double value = 0;
  std::optional<std::string> format;  // none: General
};

// `decimal` is the decimal mark ('.' or ',') the other numbers of the cell's
// column use, when they tell it: it settles a lone separator before three
// digits ("12,345" is 12345 beside "2,345.60", 12.345 beside "1.234,50"),
// which is text without it.
TypedCell type_cell(std::string_view text, std::optional<char> decimal = std::nullopt);

// The number a text spells ("1 234,50", "1.234.567,89", "1,234,567", "-3.5"),
// or none; `decimal` as for type_cell.
std::optional<double> cell_value(std::string_view text, std::optional<char> decimal = std::nullopt);

// The decimal mark a number text shows it uses, or none when it does not
// tell ("12,345", "1234", words): "2,345.60" and "1,234,567" use ".",
// "12,5" and "1.234,50" use ",".
std::optional<char> decimal_mark_of(std::string_view text);

}  // namespace kavro::convert::frompdf
