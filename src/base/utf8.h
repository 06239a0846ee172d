// UTF-8 for the whole project. Ill-formed input is read as ICU reads it: each
// maximal subpart of an ill-formed sequence is one U+FFFD (never fewer than
// one byte), so "\xE2\x82" at the end of a text is one replacement, not two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Char {
  char32_t code;       // U+FFFD when `valid` is false
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The character at `pos` (which must be inside `text`).
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// The same, moving `pos` past the character.
char32_t next_utf8(std::string_view text, std::size_t& pos);

// Refuses overlong forms, encoded surrogates and values above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Valid text unchanged; each maximal ill-formed subpart becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

std::u32string decode_utf8_lossy(std::string_view bytes);

// Characters as decode_utf8_lossy counts them.
std::size_t utf8_char_count(std::string_view text);

void append_utf8(std::string& out, char32_t code);
std::string encode_utf8(std::u32string_view text);

// Strict UTF-16: an unpaired surrogate gives nullopt, never a replacement.
std::optional<std::string> utf16_to_utf8_strict(std::span<const std::uint16_t> units);

// UTF-16 as text is read: each unpaired surrogate becomes U+FFFD and the
// rest is kept.
std::string utf16_to_utf8_lossy(std::span<const std::uint16_t> units);
std::string utf16_to_utf8_lossy(std::u16string_view units);

}  // namespace kavro::base
