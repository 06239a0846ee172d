#include "qrbill/references.h"

#include <array>

namespace kavro::qrbill {

std::optional<std::string> qr_reference(std::string_view input) {
  std::string digits;
  for (char c : input) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() > 26) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  digits.insert(0, 26 - digits.size(), '0');
  static constexpr std::array<int, 10> kCarry{0, 9, 4, 6, 8, 2, 7, 1, 3, 5};
  int carry = 0;
  for (char c : digits) carry = kCarry[static_cast<std::size_t>((carry + (c - '0')) % 10)];
  digits.push_back(static_cast<char>('0' + (10 - carry) % 10));
  return digits;
}

namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property
// (a pasted reference often carries a no-break space).
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// The byte length of the white-space character at the start of `text`; 0
// when there is none.
std::size_t white_space_at(std::string_view text) {
  for (const std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Letters count 10 to 35; the remainder is taken digit by digit.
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

}  // namespace

std::optional<std::string> creditor_reference(std::string_view input) {
  std::string cleaned;
  for (std::size_t at = 0; at < input.size(); ++at) {
    if (const std::size_t space = white_space_at(input.substr(at)); space > 0) {
      at += space - 1;
      continue;
    }
    const char c = input[at];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return std::nullopt;
    cleaned.push_back(c);
  }
  if (cleaned.empty() || cleaned.size() > 21) return std::nullopt;
  const int check = 98 - mod97(cleaned + "RF00");
  std::string out = "RF";
  out.push_back(static_cast<char>('0' + check / 10));
  out.push_back(static_cast<char>('0' + check % 10));
  return out + cleaned;
}

}  // namespace kavro::qrbill
