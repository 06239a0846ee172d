// The two symbol faces office documents set characters in by code: a code
// from 0x20 to 0xFF (or the same in the private-use block U+F020..U+F0FF,
// where Word keeps it) stands for a sign of the face's own character set,
// which is given here as its Unicode character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::convert {

enum class SymbolFont : unsigned char { none, symbol, wingdings };

// By family name, ASCII case ignored ("Symbol", "Wingdings"); none for
// every other face.
SymbolFont symbol_font_named(std::string_view family);

// The character the face draws at `code` (0x20..0xFF or U+F020..U+F0FF);
// nothing for a code outside those or one the face leaves empty.
std::optional<char32_t> symbol_font_character(SymbolFont font, char32_t code);

// Text set in the face: each character the face has a sign at (by its code
// or its private-use code) made into that sign; the rest passes through.
std::string map_symbol_font_text(SymbolFont font, std::string_view utf8);

}  // namespace kavro::convert
