/*
 * Reads the sheet list and the shared strings of a workbook package. Both readers strip the root
 * prefix first, so that one set of bare element names fits prefixed files too, and both give an
 * empty result when their part cannot be read. Sheet paths come from the workbook's relationships,
 * and shared strings pass through decode_cell_escapes before they are cut to length.
 */
#include "convert/ooxml/workbook_parts.h"

#include <optional>

#include "base/utf8.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// A cell holds at most 32,767 characters; the buffer stops taking text past
// 128 KiB less a byte, room for that many characters of four bytes each.
constexpr std::size_t kMaxSharedStringBuffer = 131'071;
constexpr std::size_t kMaxSharedStringChars = 32'767;

// The first `count` characters of UTF-8 text.
void cut_to_chars(std::string& text, std::size_t count) {
  // Counts the bytes that start a character, so the cut never splits one. For "aéb" and a count of
  // 2 the cut falls at byte 3 and leaves "aé".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;
    if (chars == count) {
      text.resize(i);
      return;
    }
    ++chars;
  }
}

bool is_true(std::optional<std::string_view> value) { return value && (*value == "true" || *value == "1"); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of an escape at `at`, if one stands there.
std::optional<char32_t> escape_at(std::string_view text, std::size_t at) {
  constexpr std::size_t kLength = 7;  // _xHHHH_
  // The position may equal the size, which leaves 0 bytes and gives none, but it must not pass it:
  // the unsigned subtraction would wrap.
  if (text.size() - at < kLength || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

}  // namespace

WorkbookSheets read_workbook_sheets(const OoxmlPackage& package) {
  WorkbookSheets workbook;
  const Relationships relationships = read_relationships(package, "xl/_rels/workbook.xml.rels");
  auto text = read_part_text(package, "xl/workbook.xml");
  if (!text) return workbook;
  const std::string part = strip_root_prefix(std::move(*text));
  for (const XmlToken& token : tokenize_xml(part)) {
    if (token.kind != XmlToken::Kind::start) continue;
    if (token.name == "workbookPr" && is_true(xml_attr(token.attributes, "date1904"))) {
      workbook.dates = DateSystem::from_1904;
    }
    if (token.name != "sheet") continue;
    const auto state = xml_attr(token.attributes, "state");
    WorkbookSheet sheet;
    // A sheet without a state attribute compares unequal to both and is visible.
    sheet.hidden =
        state == std::optional<std::string_view>("hidden") || state == std::optional<std::string_view>("veryHidden");
    sheet.name = xml_unescape(xml_attr(token.attributes, "name").value_or(""));
    const auto id = xml_attr(token.attributes, "r:id");
    const auto target = id ? relationships.find(std::string(*id)) : relationships.end();
    // Without a usable relationship the path is guessed from the sheet's position: the third sheet
    // gets "xl/worksheets/sheet3.xml". Hidden sheets count too.
    sheet.path = target != relationships.end()
                     ? resolve_part_target("xl", target->second)
                     : "xl/worksheets/sheet" + std::to_string(workbook.sheets.size() + 1) + ".xml";
    workbook.sheets.push_back(std::move(sheet));
  }
  return workbook;
}

std::vector<std::string> read_shared_strings(const OoxmlPackage& package) {
  std::vector<std::string> strings;
  auto text = read_part_text(package, "xl/sharedStrings.xml");
  if (!text) return strings;
  const std::string part = strip_root_prefix(std::move(*text));
  // Gathers the text of every t element in one si, so the runs of a rich string are joined.
  // Phonetic text inside rPh is left out.
  std::string buffer;
  bool in_text = false;
  bool in_phonetic = false;
  for (const XmlToken& token : tokenize_xml(part)) {
    if (token.kind == XmlToken::Kind::start) {
      if (token.name == "si") buffer.clear();
      if (token.name == "t") in_text = true;
      if (token.name == "rPh") in_phonetic = true;
    } else if (token.kind == XmlToken::Kind::end) {
      if (token.name == "t") in_text = false;
      if (token.name == "rPh") in_phonetic = false;
      if (token.name == "si") {
        // Decoded before the cut, because an escape of seven characters stands for one at most.
        buffer = decode_cell_escapes(std::move(buffer));
        cut_to_chars(buffer, kMaxSharedStringChars);
        // Cells refer to shared strings by index, so an empty si must still add an entry.
        strings.push_back(buffer);
      }
    } else if (in_text && !in_phonetic && buffer.size() <= kMaxSharedStringBuffer) {
      buffer += xml_token_text(token);
    }
  }
  return strings;
}

// One pass from left to right, and decoded output is not read again: "_x005F_x000D_" gives the
// literal text "_x000D_", as the first escape is the underscore itself.
std::string decode_cell_escapes(std::string text) {
  if (text.find("_x") == std::string::npos) return text;
  constexpr std::size_t kLength = 7;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto unit = escape_at(text, at);
    if (!unit) {
      // Copied byte by byte. Escapes are plain ASCII, so longer UTF-8 characters pass through
      // intact.
      out += text[at++];
      continue;
    }
    at += kLength;
    char32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const auto low = escape_at(text, at);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // second escape is consumed only here; after a lone high half, what follows is read on its
        // own.
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        at += kLength;
      } else {
        code = base::kReplacementCharacter;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = base::kReplacementCharacter;
    }
    // An escaped NUL writes nothing, so "a_x0000_b" gives "ab".
    if (code != 0) base::append_utf8(out, code);
  }
  return out;
}

}  // namespace kavro::convert
