// Numbers written into content streams: with a fixed count of decimals, or
// in their shortest form.
#pragma once

#include <charconv>
#include <cmath>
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

// The shortest form that reads back as the same float, no exponent ("10",
// "10.5", "0.2"); 0 for zero and for what is not finite.
inline std::string shortest_number(float value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

}  // namespace kavro::pdf
