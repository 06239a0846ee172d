// The forgiving XML reader of office parts: a tokenizer, an element tree over
// the tokens and the lookups the readers ask. It never fails, resolves no
// namespaces (names compare as written, prefix included), reads no DTD and
// expands only the five named entities and numeric references, and only when
// a caller asks (xml_token_text, xml_text). A CDATA section is a text token
// of its own whose text is taken as written. Every view points into the
// part's text, which must outlive the tokens and the tree.
//
// Tokens are read one at a time as the reader asks for them: a part of tens
// of megabytes holds tens of millions of tokens, which the readers need only
// in passing.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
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
  bool literal = false;         // text: a CDATA section's content, not to be unescaped
};

struct XmlNode {
  bool is_element = false;
  std::string_view name;        // element: its name; text node: the raw text
  std::string_view attributes;  // element: the raw attribute text of its start tag
  std::vector<XmlNode> children;
  bool literal = false;  // text node: a CDATA section's content, not to be unescaped

  std::string_view text() const { return name; }
};

// The tokens of a text in order, read as they are asked for; a range for
// `for (const XmlToken& token : tokenize_xml(text))`.
class XmlTokenStream {
 public:
  explicit XmlTokenStream(std::string_view text) : text_(text) {}
  // The next token; none past the last.
  std::optional<XmlToken> next();

  class Iterator {
   public:
    using value_type = XmlToken;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(XmlTokenStream* stream) : stream_(stream) { ++*this; }
    const XmlToken& operator*() const { return *current_; }
    const XmlToken* operator->() const { return &*current_; }
    Iterator& operator++() {
      current_ = stream_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !current_; }

   private:
    XmlTokenStream* stream_ = nullptr;
    std::optional<XmlToken> current_;
  };
  Iterator begin() { return Iterator(this); }
  static std::default_sentinel_t end() { return {}; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::string_view> closing_;  // the end token a self-closing tag still owes
};

inline XmlTokenStream tokenize_xml(std::string_view text) { return XmlTokenStream(text); }

// The tokens by index, for readers that look a few tokens ahead or hand a
// position to a sub-reader: read as far as asked, and kept from the oldest
// index a reader has not released. A reader releases what lies behind it, so
// a part costs the tokens of the window it looks at, not all of its tokens.
class XmlTokenWindow {
 public:
  explicit XmlTokenWindow(std::string_view text) : stream_(text) {}
  // Whether the part has token i, reading on to it.
  bool has(std::size_t i);
  // Token i: one read and not released (an empty text token otherwise).
  const XmlToken& operator[](std::size_t i);
  // Tokens before i are no longer asked for.
  void release_before(std::size_t i);

 private:
  XmlTokenStream stream_;
  std::deque<XmlToken> kept_;
  std::size_t first_ = 0;  // the index of kept_.front()
};
// The root: an element with an empty name whose children are the top-level nodes.
XmlNode build_xml_tree(std::string_view text);

// The raw (not unescaped) value of `name` in a start tag's attribute text.
std::optional<std::string_view> xml_attr(std::string_view attributes, std::string_view name);
// Decimal text as office parts write numbers (a leading "+" allowed); none
// when it does not parse whole or is not finite.
std::optional<double> parse_number(std::optional<std::string_view> text);
// The five named entities and numeric references replaced, in one pass.
std::string xml_unescape(std::string_view text);
// A text token's characters: unescaped, or as written in a CDATA section.
std::string xml_token_text(const XmlToken& token);
// The unescaped texts of the text nodes directly in the list (CDATA as written).
std::string xml_text(const std::vector<XmlNode>& nodes);
const XmlNode* xml_child(const std::vector<XmlNode>& nodes, std::string_view name);
// Breadth first over the list and all descendants.
const XmlNode* xml_find_first(const std::vector<XmlNode>& nodes, std::string_view name);
// Depth first in document order; a match's descendants are not searched.
void xml_find_all(const std::vector<XmlNode>& nodes, std::string_view name, std::vector<const XmlNode*>& out);

}  // namespace kavro::convert
