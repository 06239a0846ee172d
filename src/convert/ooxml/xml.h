// The forgiving XML reader of office parts: a tokenizer, an element tree over
// the tokens and the lookups the readers ask. It never fails, resolves no
// namespaces (names compare as written, prefix included), reads no DTD and
// expands only the five named entities and numeric references, and only when
// a caller asks (xml_unescape). Every view points into the part's text,
// which must outlive the tokens and the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::convert {

// Elements the tree keeps nested (the root included); deeper ones are
// skipped, their text kept in the innermost kept element.
inline constexpr std::size_t kMaxXmlDepth = 160;
// Elements a search looks at before it gives up.
inline constexpr std::size_t kMaxFindFirstMisses = 200'000;
inline constexpr std::size_t kMaxFindAllVisits = 500'000;

struct XmlToken {
  enum class Kind : unsigned char { start, end, text };
  Kind kind = Kind::text;
  std::string_view name;        // start and end: the element name; text: the raw text
  std::string_view attributes;  // start: the raw attribute text; else empty
};

struct XmlNode {
  bool is_element = false;
  std::string_view name;        // element: its name; text node: the raw text
  std::string_view attributes;  // element: the raw attribute text of its start tag
  std::vector<XmlNode> children;

  std::string_view text() const { return name; }
};

std::vector<XmlToken> tokenize_xml(std::string_view text);
// The root: an element with an empty name whose children are the top-level nodes.
XmlNode build_xml_tree(std::string_view text);

// The raw (not unescaped) value of `name` in a start tag's attribute text.
std::optional<std::string_view> xml_attr(std::string_view attributes, std::string_view name);
// Decimal text as office parts write numbers (a leading "+" allowed); none
// when it does not parse whole or is not finite.
std::optional<double> parse_number(std::optional<std::string_view> text);
// The five named entities and numeric references replaced, in one pass.
std::string xml_unescape(std::string_view text);
// The unescaped texts of the text nodes directly in the list.
std::string xml_text(const std::vector<XmlNode>& nodes);
const XmlNode* xml_child(const std::vector<XmlNode>& nodes, std::string_view name);
// Breadth first over the list and all descendants.
const XmlNode* xml_find_first(const std::vector<XmlNode>& nodes, std::string_view name);
// Depth first in document order; a match's descendants are not searched.
void xml_find_all(const std::vector<XmlNode>& nodes, std::string_view name, std::vector<const XmlNode*>& out);

}  // namespace kavro::convert
