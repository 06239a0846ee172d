// List labels in letters and roman numerals, and the private-use characters
// of symbol fonts mapped to the Unicode signs they show. Lower case only:
// callers that need capitals upper-case the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::convert {

// 1 "a", 26 "z", 27 "aa"; 0 counts as 1; above 520 the decimal digits.
std::string letter_label(std::uint32_t n);
// 1 to 3999 in roman numerals; 0 and anything above in decimal digits.
std::string roman_label(std::uint32_t n);
// U+F000..U+F0FF to the sign each stands for (a bullet for the others).
std::string map_symbol_private_use(std::string_view text);

}  // namespace kavro::convert
