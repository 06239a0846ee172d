// Feeds arbitrary texts to the office XML reader: the tokenizer, the tree and
// its lookups. Besides the sanitizers, three properties are checked: every
// name, attribute text and text node points into the input, the tree keeps
// elements no deeper than its limit, and unescaping well-formed UTF-8 gives
// well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "convert/ooxml/xml.h"

namespace {

using kavro::convert::XmlNode;

void check_inside(std::string_view part, std::string_view text) {
  if (part.empty()) return;
  if (part.data() < text.data() || part.data() + part.size() > text.data() + text.size()) std::abort();
}

void check_unescape(std::string_view raw) {
  if (kavro::base::is_valid_utf8(raw) && !kavro::base::is_valid_utf8(kavro::convert::xml_unescape(raw))) {
    std::abort();
  }
}

// Depth first with an explicit stack: the tree may be as deep as its limit.
void check_tree(const XmlNode& root, std::string_view text) {
  std::vector<std::pair<const XmlNode*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (node->is_element && depth > kavro::convert::kMaxXmlDepth) std::abort();
    check_inside(node->name, text);
    check_inside(node->attributes, text);
    if (!node->is_element && !node->children.empty()) std::abort();
    for (const XmlNode& child : node->children) stack.emplace_back(&child, depth + 1);
  }
}

// The name before the first "=" of a start tag's attribute text.
std::string_view first_attribute_name(std::string_view attributes) {
  const std::size_t equals = attributes.find('=');
  return equals == std::string_view::npos ? std::string_view() : attributes.substr(0, equals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::convert;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const XmlToken& token : tokenize_xml(text)) {
    check_inside(token.name, text);
    check_inside(token.attributes, text);
    if (token.kind == XmlToken::Kind::text) check_unescape(token.name);
  }

  const XmlNode root = build_xml_tree(text);
  check_tree(root, text);
  check_unescape(xml_text(root.children));

  // The lookups the readers make, by the names the input itself uses.
  // The first few top-level elements are found by both searches.
  constexpr std::size_t kLooked = 64;
  const XmlNode* first = xml_find_first(root.children, "w:p");
  std::size_t looked = 0;
  for (const XmlNode& top : root.children) {
    if (!top.is_element) continue;
    if (++looked > kLooked) break;
    if (xml_child(root.children, top.name) == nullptr) std::abort();
    if (xml_find_first(root.children, top.name) == nullptr) std::abort();
    const std::string_view attribute = first_attribute_name(top.attributes);
    if (const auto value = xml_attr(top.attributes, attribute)) check_inside(*value, text);
    std::vector<const XmlNode*> found;
    xml_find_all(top.children, first != nullptr ? first->name : top.name, found);
    for (const XmlNode* node : found) check_unescape(xml_text(node->children));
  }
  return 0;
}
