#include "convert/word/vml.h"

#include <charconv>
#include <string>

#include "convert/ooxml/theme.h"

namespace kavro::convert {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> vml_style_property(std::string_view style, std::string_view name) {
  while (!style.empty()) {
    const std::size_t end = style.find(';');
    const std::string_view piece = style.substr(0, end);
    style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    if (equal_ignoring_case(trim(piece.substr(0, colon)), name)) return trim(piece.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<float> parse_vml_length(std::string_view text) {
  text = trim(text);
  std::size_t letter = 0;
  while (letter < text.size() &&
         !((text[letter] >= 'a' && text[letter] <= 'z') || (text[letter] >= 'A' && text[letter] <= 'Z'))) {
    ++letter;
  }
  std::string_view number = trim(text.substr(0, letter));
  const std::string_view unit = text.substr(letter);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  float value = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (number.empty() || r.ec != std::errc{} || r.ptr != number.data() + number.size()) return std::nullopt;
  if (unit.empty() || unit == "pt") return value;
  if (unit == "in") return value * 72;
  if (unit == "cm") return value * 28.35F;
  if (unit == "mm") return value * 2.835F;
  if (unit == "px") return value * 0.75F;
  if (unit == "pc") return value * 12;
  if (unit == "emu") return value / 12700;
  return std::nullopt;
}

std::optional<Rgb> parse_vml_color(std::string_view text) {
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  const std::string_view token = text.substr(0, end);
  if (token.empty()) return std::nullopt;
  if (token.front() == '#') {
    const std::string_view digits = token.substr(1);
    if (digits.size() == 3) {
      const std::string doubled{digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
      return is_hex(doubled) ? std::optional(parse_rgb_hex(doubled)) : std::nullopt;
    }
    if ((digits.size() == 6 || digits.size() == 8) && is_hex(digits)) return parse_rgb_hex(digits);
    return std::nullopt;
  }
  struct Named {
    std::string_view name;
    Rgb color;
  };
  static constexpr Named kNames[] = {
      {"red", {1, 0, 0}},           {"blue", {0, 0, 1}},   {"gray", {0.5F, 0.5F, 0.5F}},
      {"grey", {0.5F, 0.5F, 0.5F}}, {"black", {0, 0, 0}},  {"white", {1, 1, 1}},
      {"green", {0, 0.5F, 0}},      {"yellow", {1, 1, 0}}, {"silver", {0.75F, 0.75F, 0.75F}},
  };
  for (const Named& n : kNames) {
    if (n.name == token) return n.color;
  }
  return std::nullopt;
}

}  // namespace kavro::convert
