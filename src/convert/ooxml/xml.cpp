/*
 * Cuts XML text into tokens in one forward pass and, where a caller wants nesting, folds those
 * tokens into a tree that the search functions walk. XmlTokenStream::next does the scanning;
 * XmlTokenWindow and build_xml_tree both pull from it, one keeping a sliding run of tokens, the
 * other a stack of open elements. Markup that does not fit is passed over or closed implicitly, so
 * a caller sees missing data and not an error. Names, attributes and text remain raw until
 * xml_unescape, directly or through the text helpers, decodes them into a new string.
 */
#include "convert/ooxml/xml.h"

#include <charconv>
#include <cmath>
#include <deque>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::convert {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

// The first character with the White_Space property: its position and length.
std::pair<std::size_t, std::size_t> find_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    // An invalid sequence never counts as a separator; it is stepped over by its reported length
    // and stays part of the name or attributes.
    if (c.valid && base::is_white_space(c.code)) return {pos, c.length};
    pos += c.length;
  }
  return {std::string_view::npos, 0};
}

// The token of a tag's inner text, none for declarations, comments and
// processing instructions; `self_closing` tells whether an end token follows.
std::optional<XmlToken> tag_token(std::string_view inner, bool& self_closing) {
  self_closing = false;
  if (!inner.empty() && (inner.front() == '!' || inner.front() == '?')) return std::nullopt;
  if (!inner.empty() && inner.front() == '/') {
    return XmlToken{XmlToken::Kind::end, base::trim_white_space(inner.substr(1)), {}};
  }
  // Read before the slashes are stripped, or the flag would be lost. For the inner text c r="A1"/
  // the flag is set, the name is c and the attributes are r="A1".
  self_closing = !inner.empty() && inner.back() == '/';
  while (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
  std::string_view name = inner;
  std::string_view attributes;
  // Only one separating character is cut off; further blanks stay at the front of the attributes,
  // where xml_attr accepts a blank before a name.
  const auto [space, length] = find_white_space(inner);
  if (space != std::string_view::npos) {
    name = inner.substr(0, space);
    attributes = inner.substr(space + length);
  }
  return XmlToken{XmlToken::Kind::start, name, attributes};
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The '>' that ends a tag whose inner text starts at `from`: one inside a
// quoted attribute value does not end it, as XML allows it there
// (formatCode="[>1000]0"). A quote not closed before the next '<' (which no
// value may hold) is a stray character, and the first '>' ends the tag then.
std::size_t tag_end(std::string_view text, std::size_t from) {
  std::size_t at = from;
  for (;;) {
    const std::size_t stop = text.find_first_of("\"'>", at);
    if (stop == std::string_view::npos || text[stop] == '>') return stop;
    // A quote opens a value only when '=' stands before it, blanks aside; other quotes are stepped
    // over one at a time. In f="a>b"> the search therefore jumps from the first quote to the
    // second and stops at the last '>'.
    std::size_t before = stop;
    while (before > from && is_ascii_blank(text[before - 1])) --before;
    if (before == from || text[before - 1] != '=') {
      at = stop + 1;
      continue;
    }
    // Looking no further than the next '<' keeps a stray quote from costing
    // more than the text the tokens read next.
    const char quote[] = {text[stop], '<', '\0'};
    const std::size_t close = text.find_first_of(quote, stop + 1);
    if (close == std::string_view::npos || text[close] == '<') return text.find('>', from);
    at = close + 1;
  }
}

// The body of a numeric reference after "#": its code, or none when invalid.
std::optional<char32_t> numeric_reference(std::string_view body) {
  int base = 10;
  if (!body.empty() && (body.front() == 'x' || body.front() == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  // std::from_chars takes no leading '+', so it is removed first, after the x of a hexadecimal
  // reference: both x41 and x+41 give U+0041.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, base);
  // The end check refuses trailing characters, as in 65z, and the error check refuses values too
  // large for 32 bits.
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // Surrogate codes are not characters and have no UTF-8 form. Zero passes here and is left out
  // later through dropped_control.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Names match in exact case. No result tells xml_unescape to keep the ampersand as ordinary text.
std::optional<char32_t> entity(std::string_view body) {
  if (body == "amp") return U'&';
  if (body == "lt") return U'<';
  if (body == "gt") return U'>';
  if (body == "quot") return U'"';
  if (body == "apos") return U'\'';
  if (!body.empty() && body.front() == '#') return numeric_reference(body.substr(1));
  return std::nullopt;
}

// Asked only for characters that come from references; control characters standing raw in the text
// are copied through by xml_unescape.
bool dropped_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::optional<XmlToken> XmlTokenStream::next() {
  // The owed end token goes out before any more text is read, so a self-closing tag yields its
  // start and end back to back and build_xml_tree needs no special case for it.
  if (closing_) {
    const std::string_view name = *closing_;
    closing_.reset();
    return XmlToken{XmlToken::Kind::end, name, {}};
  }
  while (pos_ < text_.size()) {
    if (text_[pos_] != '<') {
      const std::size_t next = text_.find('<', pos_);
      const std::size_t end = next == std::string_view::npos ? text_.size() : next;
      const std::string_view text = text_.substr(pos_, end - pos_);
      pos_ = end;
      return XmlToken{XmlToken::Kind::text, text, {}};
    }
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with(kCdataOpen)) {
      // Text that may hold '<', '>' and '&' as they are; an unclosed section runs to the end.
      const std::size_t start = pos_ + kCdataOpen.size();
      const std::size_t close = text_.find(kCdataClose, start);
      const std::size_t end = close == std::string_view::npos ? text_.size() : close;
      pos_ = close == std::string_view::npos ? text_.size() : close + kCdataClose.size();
      if (end > start) return XmlToken{XmlToken::Kind::text, text_.substr(start, end - start), {}, true};
      continue;
    }
    // Must be tested before tag_end runs, which would end the comment at its first '>' and let the
    // remainder through as text.
    if (rest.starts_with(kCommentOpen)) {
      // A comment may hold '>': it ends only at its own closing mark.
      const std::size_t close = text_.find(kCommentClose, pos_ + kCommentOpen.size());
      pos_ = close == std::string_view::npos ? text_.size() : close + kCommentClose.size();
      continue;
    }
    const std::size_t close = tag_end(text_, pos_ + 1);
    // A tag that never closes ends the stream: the rest of the text is dropped, and moving the
    // position to the end makes later calls return none as well.
    if (close == std::string_view::npos) break;
    const std::string_view inner = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    bool self_closing = false;
    if (auto token = tag_token(inner, self_closing)) {
      if (self_closing) closing_ = token->name;
      return token;
    }
  }
  pos_ = text_.size();
  return std::nullopt;
}

bool XmlTokenWindow::has(std::size_t i) {
  // A released index still counts as present, since the part did have that token, though
  // operator[] can only answer it with the empty one.
  if (i < first_) return true;
  while (i - first_ >= kept_.size()) {
    auto token = stream_.next();
    if (!token) return false;
    kept_.push_back(*token);
  }
  return true;
}

const XmlToken& XmlTokenWindow::operator[](std::size_t i) {
  static const XmlToken kNone;
  // has() may read on and grow the deque, after which i - first_ is a valid position. Appending to
  // a deque leaves references to its elements intact, so a returned token stays usable until it is
  // released.
  if (i < first_ || !has(i)) return kNone;
  return kept_[i - first_];
}

// Stops once nothing is kept, so first_ never runs ahead of what was read: with tokens 0 to 2
// kept, releasing before 100 leaves first_ at 3.
void XmlTokenWindow::release_before(std::size_t i) {
  while (first_ < i && !kept_.empty()) {
    kept_.pop_front();
    ++first_;
  }
}

XmlNode build_xml_tree(std::string_view text) {
  std::vector<XmlNode> stack(1);
  stack.front().is_element = true;
  std::size_t skipped = 0;
  // Needs at least two entries on the stack: the top is moved out and popped first, so that back()
  // is then its parent.
  const auto close_top = [&stack] {
    XmlNode node = std::move(stack.back());
    stack.pop_back();
    stack.back().children.push_back(std::move(node));
  };
  for (const XmlToken& token : tokenize_xml(text)) {
    switch (token.kind) {
      case XmlToken::Kind::start:
        // Starts beyond the limit are only counted, and while the count is above zero each end
        // token lowers it whatever its name, so the skipped part must balance for later ends to
        // meet their own elements.
        if (stack.size() >= kMaxXmlDepth) {
          ++skipped;
        } else {
          stack.push_back(XmlNode{true, token.name, token.attributes, {}});
        }
        break;
      case XmlToken::Kind::end: {
        if (skipped > 0) {
          --skipped;
          break;
        }
        // Zero stands for no match, as the search stops short of the root at index 0; such an end
        // token is ignored. For <a><b></a> the match is at 1, so b is closed into a and then a
        // into the root.
        std::size_t found = 0;
        for (std::size_t i = stack.size(); i-- > 1;) {
          if (stack[i].name == token.name) {
            found = i;
            break;
          }
        }
        if (found == 0) break;
        while (stack.size() > found) close_top();
        break;
      }
      case XmlToken::Kind::text:
        stack.back().children.push_back(XmlNode{false, token.name, {}, {}, token.literal});
        break;
    }
  }
  while (stack.size() > 1) close_top();
  // front() is an lvalue, so without the move the whole tree would be copied.
  return std::move(stack.front());
}

std::optional<std::string_view> xml_attr(std::string_view attributes, std::string_view name) {
  std::string pattern(name);
  pattern += '=';
  std::size_t pos = 0;
  while ((pos = attributes.find(pattern, pos)) != std::string_view::npos) {
    const std::size_t quote_at = pos + pattern.size();
    // Keeps a name from matching the tail of a longer one. Looking for s in spans="1" s="2", the
    // hit at 4 follows an n and is passed over; the one at 10 follows a blank and gives 2.
    const bool at_start = pos == 0 || is_ascii_blank(attributes[pos - 1]);
    if (at_start && quote_at < attributes.size() && (attributes[quote_at] == '"' || attributes[quote_at] == '\'')) {
      const std::size_t end = attributes.find(attributes[quote_at], quote_at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      return attributes.substr(quote_at + 1, end - quote_at - 1);
    }
    ++pos;
  }
  return std::nullopt;
}

// Output is never scanned again, so &amp;lt; becomes &lt; and not '<'.
std::string xml_unescape(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    const std::size_t semi = text.find(';', amp + 1);
    // At most 11 characters may stand between '&' and ';'. A failed reference costs only its
    // ampersand: in AT&T &lt; the first '&' is kept as text, and scanning resumes right behind it
    // to decode the second.
    if (semi == std::string_view::npos || semi - amp > 12) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    const std::optional<char32_t> code = entity(text.substr(amp + 1, semi - amp - 1));
    if (!code) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    // A dropped control character takes its whole reference with it, so &#0; leaves nothing
    // behind.
    if (!dropped_control(*code)) base::append_utf8(out, *code);
    pos = semi + 1;
  }
  return out;
}

std::string xml_token_text(const XmlToken& token) {
  return token.literal ? std::string(token.name) : xml_unescape(token.name);
}

std::string xml_text(const std::vector<XmlNode>& nodes) {
  std::string out;
  for (const XmlNode& node : nodes) {
    if (!node.is_element) out += node.literal ? std::string(node.name) : xml_unescape(node.name);
  }
  return out;
}

const XmlNode* xml_child(const std::vector<XmlNode>& nodes, std::string_view name) {
  for (const XmlNode& node : nodes) {
    if (node.is_element && node.name == name) return &node;
  }
  return nullptr;
}

const XmlNode* xml_find_first(const std::vector<XmlNode>& nodes, std::string_view name) {
  std::deque<const XmlNode*> queue;
  for (const XmlNode& node : nodes) {
    if (node.is_element) queue.push_back(&node);
  }
  std::size_t misses = 0;
  while (!queue.empty()) {
    const XmlNode* node = queue.front();
    queue.pop_front();
    if (node->name == name) return node;
    // Null can mean that the search gave up as well as that the name is absent. The check follows
    // the comparison, so one element beyond the limit is still compared.
    if (misses >= kMaxFindFirstMisses) return nullptr;
    ++misses;
    for (const XmlNode& child : node->children) {
      if (child.is_element) queue.push_back(&child);
    }
  }
  return nullptr;
}

void xml_find_all(const std::vector<XmlNode>& nodes, std::string_view name, std::vector<const XmlNode*>& out) {
  // An explicit stack of (list, next index) keeps deep trees off the call stack.
  std::vector<std::pair<const std::vector<XmlNode>*, std::size_t>> stack{{&nodes, 0}};
  std::size_t visits = 0;
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The index must advance before emplace_back below, which may reallocate the stack and leave
    // list and index dangling; node points into the tree and stays valid.
    const XmlNode& node = (*list)[index++];
    if (!node.is_element) continue;
    // Giving up leaves the matches found so far in out, with no sign that the list is partial.
    // Text nodes do not count as visits.
    if (visits >= kMaxFindAllVisits) return;
    ++visits;
    if (node.name == name) {
      out.push_back(&node);
    } else if (!node.children.empty()) {
      stack.emplace_back(&node.children, 0);
    }
  }
}

std::optional<double> parse_number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view t = *text;
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars also reads inf and nan, hence the finite check. Leading blanks, trailing characters
  // and a lone '+' all give none.
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace kavro::convert
