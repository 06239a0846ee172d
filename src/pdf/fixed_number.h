// Numbers written into content streams with a fixed count of decimals.
#pragma once

#include <cstdio>
#include <string>

namespace kavro::pdf {

// Rounded to the nearest, never in exponent form; a value that rounds to
// zero is written without a minus sign.
inline std::string fixed_number(float value, int digits) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return "0";
  std::string out(text, static_cast<std::size_t>(n));
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

}  // namespace kavro::pdf
