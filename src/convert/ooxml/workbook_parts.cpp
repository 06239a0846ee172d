#include "convert/ooxml/workbook_parts.h"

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
    sheet.hidden =
        state == std::optional<std::string_view>("hidden") || state == std::optional<std::string_view>("veryHidden");
    sheet.name = xml_unescape(xml_attr(token.attributes, "name").value_or(""));
    const auto id = xml_attr(token.attributes, "r:id");
    const auto target = id ? relationships.find(std::string(*id)) : relationships.end();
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
        cut_to_chars(buffer, kMaxSharedStringChars);
        strings.push_back(buffer);
      }
    } else if (in_text && !in_phonetic && buffer.size() <= kMaxSharedStringBuffer) {
      buffer += xml_token_text(token);
    }
  }
  return strings;
}

}  // namespace kavro::convert
