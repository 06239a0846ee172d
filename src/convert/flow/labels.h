// List labels in letters and roman numerals. Lower case only: callers that
// need capitals upper-case the result.
#pragma once

#include <cstdint>
#include <string>

namespace kavro::convert {

// 1 "a", 26 "z", 27 "aa"; 0 counts as 1; above 520 the decimal digits.
std::string letter_label(std::uint32_t n);
// 1 to 3999 in roman numerals; 0 and anything above in decimal digits.
std::string roman_label(std::uint32_t n);

}  // namespace kavro::convert
