// Small Unicode helpers of the document layer: UTF-8 and UTF-16 conversion
// and the White_Space property.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

void append_utf8(std::string& out, char32_t code_point);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// Strict UTF-16 (units as PDFium writes them): a broken surrogate pair gives
// nullopt, never replacement characters.
std::optional<std::string> utf16_to_utf8_strict(const unsigned short* units, std::size_t count);

bool is_white_space(char32_t c);

// Trims Unicode White_Space at both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view utf8);

// Drops trailing U+0000 characters.
void strip_trailing_nuls(std::string& utf8);

}  // namespace kavro::pdf
