// Lenient UTF-8 decoding shared by the font services: an invalid sequence
// reads as U+FFFD and consumes one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::fonts {

// Decodes the character at `pos` and advances `pos` past it.
char32_t next_char(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace kavro::fonts
