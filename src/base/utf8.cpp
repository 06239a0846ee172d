/*
 * Converts between UTF-8, UTF-32 and UTF-16, with one decoder and one encoder under everything
 * else. Each function that reads UTF-8 steps through the text with decode_utf8 and moves on by the
 * length it reports, so they all agree on where a character or an ill-formed piece ends. Each
 * function that builds UTF-8 goes through append_utf8, save that lossy_utf8 copies well-formed
 * sequences as they stand. The UTF-16 converters pair surrogates themselves and differ only in
 * what an unpaired one does. No state is kept between calls.
 */
#include "base/utf8.h"

namespace kavro::base {

namespace {

// The length of the sequence a lead byte starts and the range its second byte
// must lie in (narrower after E0, ED, F0 and F4); 0 when it starts none.
struct Lead {
  std::size_t length;
  unsigned char low, high;
};

// Continuation bytes (80 to BF), C0, C1 and F5 upwards start no sequence and fall through to
// length 0. ED must be tested before the range E1 to EF, which contains it and would let
// surrogates in.
Lead lead_of(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  const Lead shape = lead_of(lead);
  if (shape.length == 0) return {kReplacementCharacter, 1, false};
  // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC runs 0x2, then 0x82, then 0x20AC.
  char32_t code = lead & (0x7Fu >> shape.length);
  std::size_t taken = 1;
  while (taken < shape.length && pos + taken < text.size()) {
    const auto next = static_cast<unsigned char>(text[pos + taken]);
    const unsigned char low = taken == 1 ? shape.low : 0x80;
    const unsigned char high = taken == 1 ? shape.high : 0xBF;
    // The byte that does not fit is not counted in `taken`, so the next call starts on it: E2 82
    // 41 gives one replacement of length 2, then "A".
    if (next < low || next > high) break;
    code = (code << 6) | (next & 0x3Fu);
    ++taken;
  }
  if (taken < shape.length) return {kReplacementCharacter, taken, false};
  return {code, taken, true};
}

char32_t next_utf8(std::string_view text, std::size_t& pos) {
  const Utf8Char c = decode_utf8(text, pos);
  pos += c.length;
  return c.code;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      // A single bad byte becomes three here, so the result can outgrow the reserved size.
      append_utf8(out, kReplacementCharacter);
    }
    i += c.length;
  }
  return out;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    out.push_back(c.code);
    i += c.length;
  }
  return out;
}

// The value is not checked: a surrogate would be encoded like any other three-byte value, so
// callers have to keep it out. U+20AC is written as E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::span<const std::uint16_t> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of `i` below passes
      // over the low half, which would otherwise be refused as unpaired.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

namespace {

// A template because std::uint16_t and char16_t are distinct types, and a span of one does not
// convert to a span of the other.
template <class Unit>
std::string lossy_from_utf16(std::span<const Unit> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The index moves to the low half inside this expression, after the condition has looked at
      // it. A high surrogate without a low one takes the next branch alone, and the unit after it
      // is read in its own right.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::span<const std::uint16_t> units) { return lossy_from_utf16(units); }

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  return lossy_from_utf16(std::span<const char16_t>(units.data(), units.size()));
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_utf8(text, pos).length;
  return count;
}

}  // namespace kavro::base
