#include "convert/word/labels.h"

#include <utility>

#include "base/utf8.h"

namespace kavro::convert {

namespace {

// Beyond this a letter label would run past twenty letters.
constexpr std::uint32_t kMaxLetterLabel = 520;
constexpr std::uint32_t kMaxRomanLabel = 3999;

char32_t symbol_replacement(char32_t c) {
  switch (c) {
    case 0xF02D:
      return 0x2013;
    case 0xF06E:
    case 0xF0A7:
      return 0x25AA;
    case 0xF06F:
      return 0x25A1;
    case 0xF076:
      return 0x2756;
    case 0xF0A8:
      return 0x25E6;
    case 0xF0D8:
      return 0x27A2;
    case 0xF0E0:
      return 0x2192;
    case 0xF0FC:
      return 0x2713;
    default:
      return 0x2022;
  }
}

}  // namespace

std::string letter_label(std::uint32_t n) {
  if (n > kMaxLetterLabel) return std::to_string(n);
  const std::uint32_t k = n == 0 ? 0 : n - 1;
  return std::string(k / 26 + 1, static_cast<char>('a' + k % 26));
}

std::string roman_label(std::uint32_t n) {
  if (n == 0 || n > kMaxRomanLabel) return std::to_string(n);
  static constexpr std::pair<std::uint32_t, const char*> kSymbols[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
  };
  std::string out;
  for (const auto& [value, symbol] : kSymbols) {
    for (; n >= value; n -= value) out += symbol;
  }
  return out;
}

std::string map_symbol_private_use(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    if (c.valid && c.code >= 0xF000 && c.code <= 0xF0FF) {
      base::append_utf8(out, symbol_replacement(c.code));
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

}  // namespace kavro::convert
