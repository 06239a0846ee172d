#include "pdf/font_text.h"

#include <algorithm>
#include <cctype>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/utf8.h"
#include "pdf/glyph_names.h"
#include "pdf/objects.h"
#include "pdf/syntax_chars.h"

namespace kavro::pdf {
namespace {

std::string utf16_text(std::string_view units) { return pdf_string_bytes_to_text("\xFE\xFF" + std::string(units)); }

// WinAnsiEncoding's characters from 0x80 to 0x9F (0 where it has none);
// elsewhere its codes are those of Latin-1.
constexpr char32_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string utf8_of(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

}  // namespace

// A string, or an array of strings.
struct UnicodeMap::Operand {
  std::string bytes;
  std::optional<std::vector<std::string>> list;
};

UnicodeMap::UnicodeMap(std::string_view cmap) {
  std::vector<Operand> pending;
  // The strings of an array being read: a range's texts given one by one.
  std::optional<std::vector<std::string>> list;
  for (std::size_t at = 0; at < cmap.size();) {
    const char c = cmap[at];
    if (c == '<') {
      const std::size_t end = cmap.find('>', at);
      if (end == std::string_view::npos) break;
      std::string bytes = syntax::hex_bytes(cmap.substr(at + 1, end - at - 1), false);
      if (list) {
        list->push_back(std::move(bytes));
      } else {
        pending.push_back({std::move(bytes), {}});
      }
      at = end + 1;
    } else if (c == '[') {
      list.emplace();
      ++at;
    } else if (c == ']') {
      if (list) pending.push_back({{}, std::move(*list)});
      list.reset();
      ++at;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t end = at;
      while (end < cmap.size() && std::isalpha(static_cast<unsigned char>(cmap[end]))) ++end;
      const std::string_view word = cmap.substr(at, end - at);
      if (word == "endbfchar") chars(pending);
      if (word == "endbfrange") ranges(pending);
      if (word.starts_with("begin")) pending.clear();
      at = end;
    } else {
      ++at;
    }
  }
}

std::optional<std::pair<std::string_view, std::size_t>> UnicodeMap::code_at(std::string_view bytes,
                                                                            std::size_t at) const {
  for (std::size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
    const auto code = codes_.find(bytes.substr(at, length));
    if (code != codes_.end()) return std::pair<std::string_view, std::size_t>{code->second, length};
  }
  return std::nullopt;
}

void UnicodeMap::chars(const std::vector<Operand>& pairs) {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (!pairs[i].list && !pairs[i + 1].list) codes_[pairs[i].bytes] = utf16_text(pairs[i + 1].bytes);
  }
}

// <low> <high> and the text of the first code, the last unit counting up,
// or an array of the texts of each code in turn; the codes differ in their
// last byte.
void UnicodeMap::ranges(const std::vector<Operand>& items) {
  for (std::size_t i = 0; i + 2 < items.size(); i += 3) {
    if (items[i].list || items[i + 1].list) continue;
    const std::string& low = items[i].bytes;
    const std::string& high = items[i + 1].bytes;
    if (low.empty() || low.size() != high.size()) continue;
    const auto first = static_cast<unsigned char>(low.back()), last = static_cast<unsigned char>(high.back());
    std::string key = low;
    if (const auto& texts = items[i + 2].list) {
      for (unsigned code = first; code <= last && code - first < texts->size(); ++code) {
        key.back() = static_cast<char>(code);
        codes_[key] = utf16_text((*texts)[code - first]);
      }
      continue;
    }
    std::string target = items[i + 2].bytes;
    for (unsigned code = first; code <= last && !target.empty(); ++code) {
      key.back() = static_cast<char>(code);
      codes_[key] = utf16_text(target);
      target.back() = static_cast<char>(static_cast<unsigned char>(target.back()) + 1);
    }
  }
}

namespace {

UnicodeMap to_unicode_of(QPDFObjectHandle font) {
  QPDFObjectHandle map = font.isDictionary() ? font.getKey("/ToUnicode") : QPDFObjectHandle::newNull();
  if (!map.isStream()) return UnicodeMap(std::string_view());
  try {
    return UnicodeMap(decoded_stream_data(map));
  } catch (const std::exception&) {
    return UnicodeMap(std::string_view());
  }
}

}  // namespace

FontText::FontText(const QPDFObjectHandle& given) : to_unicode_(to_unicode_of(given)) {
  for (unsigned code = 0; code < simple_.size(); ++code) simple_[code] = utf8_of(code);
  QPDFObjectHandle font = given;
  if (!font.isDictionary()) return;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
    composite_ = true;
    const std::string name = encoding.isName() ? encoding.getName() : std::string();
    unicode_codes_ =
        name.starts_with("/Uni") && (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos);
    return;
  }
  QPDFObjectHandle base = encoding.isDictionary() ? encoding.getKey("/BaseEncoding") : encoding;
  if (base.isNameAndEquals("/WinAnsiEncoding")) {
    for (unsigned code = 0x80; code < 0xA0; ++code) {
      if (const char32_t c = kWinAnsiHigh[code - 0x80]; c != 0) simple_[code] = utf8_of(c);
    }
  }
  QPDFObjectHandle differences =
      encoding.isDictionary() ? encoding.getKey("/Differences") : QPDFObjectHandle::newNull();
  if (!differences.isArray()) return;
  long long code = -1;
  for (QPDFObjectHandle item : differences.getArrayAsVector()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0) {
      if (code < static_cast<long long>(simple_.size())) {
        const auto text = glyph_name_text(std::string_view(item.getName()).substr(1));
        simple_[static_cast<std::size_t>(code)] =
            text ? std::optional<std::string>(base::encode_utf8(*text)) : std::nullopt;
      }
      ++code;
    }
  }
}

FontText::Read FontText::read(std::string_view bytes) const {
  Read out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const auto mapped = to_unicode_.code_at(bytes, at)) {
      out.text += mapped->first;
      at += mapped->second;
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (!composite_) {
      if (simple_[byte]) {
        out.text += *simple_[byte];
      } else {
        out.readable = false;
      }
      ++at;
      continue;
    }
    const std::size_t length = std::min<std::size_t>(2, bytes.size() - at);
    if (!unicode_codes_ || length < 2) {
      out.readable = false;
      at += length;
      continue;
    }
    std::string units(bytes.substr(at, 2));
    at += 2;
    // A surrogate pair is two codes that read as one character.
    const auto high = static_cast<unsigned char>(units[0]);
    if (high >= 0xD8 && high < 0xDC && at + 2 <= bytes.size()) {
      units += bytes.substr(at, 2);
      at += 2;
    }
    out.text += utf16_text(units);
  }
  return out;
}

}  // namespace kavro::pdf
