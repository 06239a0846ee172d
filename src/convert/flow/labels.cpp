/*
 * Turns list numbers into letter or roman labels, falling back to decimal digits outside each
 * style's range.
 */
#include "convert/flow/labels.h"

#include <utility>

namespace kavro::convert {

namespace {

// Beyond this a letter label would run past twenty letters.
constexpr std::uint32_t kMaxLetterLabel = 520;
constexpr std::uint32_t kMaxRomanLabel = 3999;

}  // namespace

std::string letter_label(std::uint32_t n) {
  if (n > kMaxLetterLabel) return std::to_string(n);
  const std::uint32_t k = n == 0 ? 0 : n - 1;
  // The letter repeats rather than counting in base 26: 28 gives k = 27, so two letters 'b', "bb".
  return std::string(k / 26 + 1, static_cast<char>('a' + k % 26));
}

std::string roman_label(std::uint32_t n) {
  if (n == 0 || n > kMaxRomanLabel) return std::to_string(n);
  static constexpr std::pair<std::uint32_t, const char*> kSymbols[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
  };
  std::string out;
  // Values must stay in descending order with the subtractive pairs among them, so taking the
  // largest that fits is right: 1994 gives m, cm, xc, iv.
  for (const auto& [value, symbol] : kSymbols) {
    for (; n >= value; n -= value) out += symbol;
  }
  return out;
}

}  // namespace kavro::convert
