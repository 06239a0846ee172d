#include "qrbill/references.h"

#include <array>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::qrbill {

std::optional<std::string> qr_reference(std::string_view input) {
  std::string digits;
  for (char c : input) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() > 26) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  digits.insert(0, 26 - digits.size(), '0');
  digits.push_back(qr_check_digit(digits));
  return digits;
}

char qr_check_digit(std::string_view digits) {
  static constexpr std::array<int, 10> kCarry{0, 9, 4, 6, 8, 2, 7, 1, 3, 5};
  int carry = 0;
  for (char c : digits) carry = kCarry[static_cast<std::size_t>((carry + (c - '0')) % 10)];
  return static_cast<char>('0' + (10 - carry) % 10);
}

int mod97(std::string_view text) {
  int remainder = 0;
  for (char c : text) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
      remainder = (remainder * 10 + value) % 97;
      continue;
    }
    value = (c >= 'a' && c <= 'z') ? c - 'a' + 10 : c - 'A' + 10;
    remainder = (remainder * 100 + value) % 97;
  }
  return remainder;
}

std::optional<std::string> creditor_reference(std::string_view input) {
  std::string cleaned;
  // Every Unicode white space goes: a pasted reference often carries a
  // no-break space.
  for (std::size_t at = 0; at < input.size();) {
    const base::Utf8Char next = base::decode_utf8(input, at);
    at += next.length;
    const char32_t c = next.code;  // U+FFFD for a broken sequence: refused below
    if (base::is_white_space(c)) continue;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return std::nullopt;
    cleaned.push_back(static_cast<char>(c));
  }
  if (cleaned.empty() || cleaned.size() > 21) return std::nullopt;
  const int check = 98 - mod97(cleaned + "RF00");
  std::string out = "RF";
  out.push_back(static_cast<char>('0' + check / 10));
  out.push_back(static_cast<char>('0' + check % 10));
  return out + cleaned;
}

}  // namespace kavro::qrbill
