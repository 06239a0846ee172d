// Cutting UTF-8 text after a number of characters (not bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::pdf {

// `utf8` must be valid UTF-8; the cut never splits a character.
inline std::string cut_to_chars(std::string_view utf8, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(utf8.substr(0, i));
      ++chars;
    }
  }
  return std::string(utf8);
}

}  // namespace kavro::pdf
