/*
 * Turns UTF-8 text into WinAnsi bytes, and measures or escapes the result. Text is decoded and
 * composed by composed_chars, then to_winansi drops control characters and leftover marks and
 * sends the rest through winansi_char. text_width and escape_literal_string both start from
 * to_winansi, so what is measured matches what is written. winansi_encodable runs the same mapping
 * but looks for its "?" fallback.
 */
#include "fonts/winansi.h"

#include <array>
#include <vector>

#include "base/utf8.h"
#include "fonts/standard_widths.h"

namespace kavro::fonts {
namespace {

struct Composition {
  char32_t base;
  char32_t mark;
  char32_t composed;
};

// kGrave is the lowest mark and kCedilla the highest; compose uses the two as its range bounds, so
// a new mark outside them would need the bounds changed too.
constexpr char32_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kTilde = 0x303, kDiaeresis = 0x308,
                   kRing = 0x30A, kCaron = 0x30C, kCedilla = 0x327;

// Base letter and combining mark pairs that decomposed input (as some
// systems type or paste it) uses for characters WinAnsiEncoding has.
constexpr Composition kCompositions[] = {
    {'a', kGrave, 0xE0},      {'a', kAcute, 0xE1},      {'a', kCircumflex, 0xE2}, {'a', kTilde, 0xE3},
    {'a', kDiaeresis, 0xE4},  {'a', kRing, 0xE5},       {'e', kGrave, 0xE8},      {'e', kAcute, 0xE9},
    {'e', kCircumflex, 0xEA}, {'e', kDiaeresis, 0xEB},  {'i', kGrave, 0xEC},      {'i', kAcute, 0xED},
    {'i', kCircumflex, 0xEE}, {'i', kDiaeresis, 0xEF},  {'o', kGrave, 0xF2},      {'o', kAcute, 0xF3},
    {'o', kCircumflex, 0xF4}, {'o', kTilde, 0xF5},      {'o', kDiaeresis, 0xF6},  {'u', kGrave, 0xF9},
    {'u', kAcute, 0xFA},      {'u', kCircumflex, 0xFB}, {'u', kDiaeresis, 0xFC},  {'y', kAcute, 0xFD},
    {'y', kDiaeresis, 0xFF},  {'c', kCedilla, 0xE7},    {'n', kTilde, 0xF1},      {'A', kGrave, 0xC0},
    {'A', kAcute, 0xC1},      {'A', kCircumflex, 0xC2}, {'A', kTilde, 0xC3},      {'A', kDiaeresis, 0xC4},
    {'A', kRing, 0xC5},       {'E', kGrave, 0xC8},      {'E', kAcute, 0xC9},      {'E', kCircumflex, 0xCA},
    {'E', kDiaeresis, 0xCB},  {'I', kGrave, 0xCC},      {'I', kAcute, 0xCD},      {'I', kCircumflex, 0xCE},
    {'I', kDiaeresis, 0xCF},  {'O', kGrave, 0xD2},      {'O', kAcute, 0xD3},      {'O', kCircumflex, 0xD4},
    {'O', kTilde, 0xD5},      {'O', kDiaeresis, 0xD6},  {'U', kGrave, 0xD9},      {'U', kAcute, 0xDA},
    {'U', kCircumflex, 0xDB}, {'U', kDiaeresis, 0xDC},  {'Y', kAcute, 0xDD},      {'Y', kDiaeresis, 0x178},
    {'C', kCedilla, 0xC7},    {'N', kTilde, 0xD1},      {'s', kCaron, 0x161},     {'S', kCaron, 0x160},
    {'z', kCaron, 0x17E},     {'Z', kCaron, 0x17D},
};
static_assert(std::size(kCompositions) == 58);

// Returns 0 when the pair has no row, which no composed character equals. The range test spares
// ordinary text the table search, as the second character is seldom a mark.
char32_t compose(char32_t base, char32_t mark) {
  if (mark < kGrave || mark > kCedilla) return 0;
  for (const auto& row : kCompositions) {
    if (row.base == base && row.mark == mark) return row.composed;
  }
  return 0;
}

// The text as characters, adjacent base and mark pairs composed.
std::vector<char32_t> composed_chars(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::next_utf8(text, pos);
    if (pos < text.size()) {
      // Looks ahead on a copy of the position. pos moves past the second character only if the
      // pair composes; otherwise that character is decoded again as the next possible base. One
      // mark at most is absorbed: after "e", U+0301 has become 0xE9, a further mark stays
      // separate.
      std::size_t after = pos;
      const char32_t next = base::next_utf8(text, after);
      if (const char32_t composed = compose(c, next); composed != 0) {
        chars.push_back(composed);
        pos = after;
        continue;
      }
    }
    chars.push_back(c);
  }
  return chars;
}

// Tab (0x09) is left out because it becomes a space; DEL and the range 0x80 to 0x9F count as
// controls.
bool is_control(char32_t c) { return c <= 0x08 || (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

struct Mapping {
  char32_t c;
  unsigned char byte;
};

// Characters whose code differs from their byte, several of them folded to a near equivalent:
// U+2212 becomes the hyphen 0x2D. Compositions above 0xFF also need a row here: "s" with a caron
// gives 0x161, then 0x9A.
constexpr Mapping kSingles[] = {
    {0x152, 0x8C},  {0x153, 0x9C},  {0x160, 0x8A},  {0x161, 0x9A},  {0x178, 0x9F},  {0x17D, 0x8E},  {0x17E, 0x9E},
    {0x192, 0x83},  {0x2C6, 0x88},  {0x2DC, 0x98},  {0x2010, 0x2D}, {0x2011, 0x2D}, {0x2012, 0x2D}, {0x2043, 0x2D},
    {0x2212, 0x2D}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2015, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2026, 0x85}, {0x2030, 0x89},
    {0x2032, 0x27}, {0x2035, 0x27}, {0x2033, 0x22}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
    {0x2190, 0x3C}, {0x2192, 0x3E}, {0xF0E0, 0x3E}, {0x2022, 0x95}, {0x2023, 0x95}, {0x2219, 0x95}, {0x25A0, 0x95},
    {0x25AA, 0x95}, {0x25CF, 0x95}, {0x25E6, 0x95}, {0xF076, 0x95}, {0xF0A7, 0x95}, {0xF0B7, 0x95}, {0xF0D8, 0x95},
    {0xF0FC, 0x95},
};

// Helvetica has no italic table here: its italic is measured with the upright widths. Courier does
// not reach this function, as text_width handles it first.
const std::array<std::uint16_t, 256>& widths_for(std::uint8_t family, bool bold, bool italic) {
  if (family == kFamilyTimes) {
    if (bold) return italic ? kTimesBoldItalic : kTimesBold;
    return italic ? kTimesItalic : kTimesRoman;
  }
  return bold ? kHelveticaBold : kHelvetica;
}

}  // namespace

void winansi_char(char32_t c, std::string& out) {
  // In these ranges the byte equals the code point. The soft hyphen 0xAD is excluded so that it
  // reaches the branch that drops it.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF && c != 0xAD)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (c == 0x09 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x205F || c == 0x3000) {
    out.push_back(' ');
    return;
  }
  if (c == 0x2007 || c == 0x202F || c == 0x2060) {
    out.push_back(static_cast<char>(0xA0));
    return;
  }
  // Appends nothing. winansi_encodable therefore accepts these characters, since an empty result
  // is not "?".
  if (c == 0xAD || (c >= 0x200B && c <= 0x200D) || c == 0xFEFF) return;
  for (const auto& row : kSingles) {
    if (row.c == c) {
      out.push_back(static_cast<char>(row.byte));
      return;
    }
  }
  // Ligatures are spelled out, so one character can append two or three bytes.
  switch (c) {
    case 0xFB00:
      out += "ff";
      return;
    case 0xFB01:
      out += "fi";
      return;
    case 0xFB02:
      out += "fl";
      return;
    case 0xFB03:
      out += "ffi";
      return;
    case 0xFB04:
      out += "ffl";
      return;
    default:
      out.push_back('?');
  }
}

std::string to_winansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : composed_chars(text)) {
    // Marks still here found no base to compose with and are dropped: "x" followed by U+0301 gives
    // "x". Line breaks are controls, so "a" and "b" on two lines come out as "ab".
    if (is_control(c) || (c >= 0x300 && c <= 0x36F)) continue;
    if (c == 0x09) {
      out.push_back(' ');
    } else {
      winansi_char(c, out);
    }
  }
  return out;
}

bool winansi_encodable(std::string_view text) {
  std::string bytes;
  for (const char32_t c : composed_chars(text)) {
    // A real question mark has to be skipped, because its byte is the same as the fallback tested
    // below. A leftover combining mark is not skipped: it maps to "?" and makes the text
    // unencodable, although to_winansi would drop it.
    if (is_control(c) || c == '?') continue;
    bytes.clear();
    winansi_char(c, bytes);
    if (bytes == "?") return false;
  }
  return true;
}

// Widths are in thousandths of the font size and are summed before scaling: three Courier
// characters at size 10 give 10 * 1800 / 1000 = 18. No kerning is applied.
float text_width(std::string_view text, std::uint8_t family, bool bold, bool italic, float size) {
  const std::string bytes = to_winansi(text);
  float sum = 0;
  if (family == kFamilyCourier) {
    for (const char b : bytes) sum += static_cast<unsigned char>(b) >= 0x20 ? 600.0f : 0.0f;
  } else {
    const auto& widths = widths_for(family, bold, italic);
    // The cast keeps the index in 0 to 255; where char is signed, byte 0xE9 would otherwise index
    // at -23.
    for (const char b : bytes) sum += static_cast<float>(widths[static_cast<unsigned char>(b)]);
  }
  return size * sum / 1000.0f;
}

std::string escape_literal_string(std::string_view text) {
  const std::string bytes = to_winansi(text);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const char b : bytes) {
    // Each parenthesis is escaped, balanced or not, so nesting need not be tracked: "a(b)" becomes
    // "a\(b\)". Bytes above 0x7F are written as they are.
    if (b == '(' || b == ')' || b == '\\') out.push_back('\\');
    out.push_back(b);
  }
  return out;
}

}  // namespace kavro::fonts
