// Text written in UTF-16, as XML allows a part to be.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace kavro::test {

// `utf8` in UTF-16, little- or big-endian, with its byte-order mark or not.
inline std::string utf16_bytes(std::string_view utf8, bool little = true, bool mark = true) {
  std::string out;
  const auto unit = [&](unsigned value) {
    const char high = static_cast<char>(value >> 8U), low = static_cast<char>(value & 0xFFU);
    out += little ? low : high;
    out += little ? high : low;
  };
  if (mark) unit(0xFEFF);
  for (const char32_t c : base::decode_utf8_lossy(utf8)) {
    if (c >= 0x10000) {
      unit(0xD800U + ((static_cast<unsigned>(c) - 0x10000U) >> 10U));
      unit(0xDC00U + ((static_cast<unsigned>(c) - 0x10000U) & 0x3FFU));
    } else {
      unit(static_cast<unsigned>(c));
    }
  }
  return out;
}

}  // namespace kavro::test
