// Typing of worksheet cell texts: percentages, amounts of money and plain
// numbers written with spaces, "," or "." separators become numbers with a
// number format; everything else stays text.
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

TypedCell type_cell(std::string_view text);

// The number a text spells ("1 234,50", "1.234.567,89", "-3.5"), or none.
std::optional<double> cell_value(std::string_view text);

}  // namespace kavro::convert::frompdf
