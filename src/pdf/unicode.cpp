#include "pdf/unicode.h"

#include <cstdint>
#include <span>

namespace kavro::pdf {

static_assert(sizeof(unsigned short) == sizeof(std::uint16_t));

std::optional<std::string> utf16_to_utf8_strict(const unsigned short* units, std::size_t count) {
  return base::utf16_to_utf8_strict(std::span<const std::uint16_t>(units, count));
}

void append_utf16(std::vector<unsigned short>& out, char32_t code) {
  if (code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x10000) {
    out.push_back(static_cast<unsigned short>(code));
    return;
  }
  code -= 0x10000;
  out.push_back(static_cast<unsigned short>(0xD800 + (code >> 10)));
  out.push_back(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
}

void strip_trailing_nuls(std::string& utf8) {
  while (!utf8.empty() && utf8.back() == '\0') utf8.pop_back();
}

}  // namespace kavro::pdf
