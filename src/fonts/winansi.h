// Text in the standard Type 1 fonts: WinAnsiEncoding bytes with a fixed set of
// accent compositions, standard-font widths and PDF literal-string escaping.
// Pure functions; none can fail (unknown characters become "?").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::fonts {

// Families of text_width; any other value counts as Helvetica.
inline constexpr std::uint8_t kFamilyHelvetica = 0;
inline constexpr std::uint8_t kFamilyTimes = 1;
inline constexpr std::uint8_t kFamilyCourier = 2;

// The bytes are held in a std::string (one WinAnsi code per char).
std::string to_winansi(std::string_view text);
void winansi_char(char32_t c, std::string& out);
bool winansi_encodable(std::string_view text);
// In the unit of `size`.
float text_width(std::string_view text, std::uint8_t family, bool bold, bool italic, float size);
// The content of a literal string, without its parentheses.
std::string escape_literal_string(std::string_view text);

}  // namespace kavro::fonts
