#include "pdf/annot/writer_rules.h"

#include "base/unicode.h"

namespace kavro::pdf {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Rgb parse_hex_color(std::string_view text, Rgb fallback) {
  if (text.size() != 7 || text[0] != '#') return fallback;
  float channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return fallback;
    channels[i] = static_cast<float>(high * 16 + low) / 255.0F;
  }
  return {channels[0], channels[1], channels[2]};
}

std::string printable_prefix(std::string_view text, std::size_t limit) { return base::clean_text(text, limit); }

}  // namespace kavro::pdf
