#include "pdf/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace kavro::pdf {

static_assert(sizeof(unsigned short) == sizeof(std::uint16_t));

std::string utf16_to_utf8_lossy(const unsigned short* units, std::size_t count) {
  return base::utf16_to_utf8_lossy(std::span<const std::uint16_t>(units, count));
}

void append_utf16(std::vector<unsigned short>& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = base::kReplacementCharacter;
  if (code < 0x10000) {
    out.push_back(static_cast<unsigned short>(code));
    return;
  }
  code -= 0x10000;
  out.push_back(static_cast<unsigned short>(0xD800 + (code >> 10)));
  out.push_back(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
}

void strip_trailing_nuls(std::string& utf8) {
  while (!utf8.empty() && utf8.back() == '\0') utf8.pop_back();
}

namespace {

// PDFDocEncoding where it departs from Latin-1: 0x18 to 0x1F and 0x80 to 0xA0.
constexpr char32_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char32_t kHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                                0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                                0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

bool departs_from_latin1(char32_t byte) { return (byte >= 0x18 && byte <= 0x1F) || (byte >= 0x80 && byte <= 0xA0); }

}  // namespace

char32_t pdf_doc_char(unsigned char byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kAccents[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kHigh[byte - 0x80];
  return byte;
}

std::optional<std::string> pdf_doc_bytes(std::string_view utf8) {
  if (!base::is_valid_utf8(utf8)) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = base::next_utf8(utf8, pos);
    if (c <= 0xFF && !departs_from_latin1(c)) {
      out.push_back(static_cast<char>(c));
    } else if (const auto* at = std::find(std::begin(kAccents), std::end(kAccents), c); at != std::end(kAccents)) {
      out.push_back(static_cast<char>(0x18 + (at - std::begin(kAccents))));
    } else if (const auto* high = std::find(std::begin(kHigh), std::end(kHigh), c); high != std::end(kHigh)) {
      out.push_back(static_cast<char>(0x80 + (high - std::begin(kHigh))));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace kavro::pdf
