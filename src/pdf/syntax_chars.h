// The character classes of PDF syntax, and the two steps every reader of
// raw PDF text takes: past white space and comments, and over one word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::pdf::syntax {

inline bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
inline bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
inline bool is_regular(char c) { return !is_white(c) && !is_delimiter(c); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A hexadecimal digit's value, -1 for any other character.
inline int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of hexadecimal text, any other character skipped; an odd last
// digit counts as followed by 0 when `pad_odd`, else it is dropped.
inline std::string hex_bytes(std::string_view hex, bool pad_odd) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    const int digit = hex_value(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (pad_odd && high >= 0) out += static_cast<char>(high * 16);
  return out;
}

// Whether a word is a number as PDF writes one: a sign, digits with at most
// one point among them, and at least one digit.
inline bool is_number(std::string_view word) {
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  bool digit = false, point = false;
  for (const char c : word) {
    if (c == '.' && !point) {
      point = true;
    } else if (is_digit(c)) {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Where the white space and comments from `at` end.
inline std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (is_white(text[at])) {
      ++at;
    } else if (text[at] == '%') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    } else {
      break;
    }
  }
  return at;
}

// The regular characters after the white space from `at`; `at` moves past
// them.
inline std::string_view word(std::string_view text, std::size_t& at) {
  at = skip_space(text, at);
  const std::size_t start = at;
  while (at < text.size() && is_regular(text[at])) ++at;
  return text.substr(start, at - start);
}

// Just past the ')' that closes the literal string whose '(' is at `at`,
// balanced parentheses and escapes followed; npos when the text ends first.
inline std::size_t literal_end(std::string_view text, std::size_t at) {
  int nesting = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      ++at;
    } else if (c == '(') {
      ++nesting;
    } else if (c == ')' && --nesting == 0) {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace kavro::pdf::syntax
