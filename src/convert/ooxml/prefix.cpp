/*
 * Brings element names in XML text to the names the readers match, in two separate ways.
 * strip_root_prefix finds the root tag near the start and deletes its prefix from tags by plain
 * text replacement. canonical_prefixes walks the tokens, keeps the bindings in force in
 * NamespaceScopes, and copies the input through with just the differing names replaced. For each
 * tag the scope is opened before the name is looked up and closed after it. The scopes hold views
 * into the input, so that text must outlive the walk.
 */
#include "convert/ooxml/prefix.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// Counted in bytes. A root tag that starts past this point is not seen, and the text then stays
// unchanged.
constexpr std::size_t kRootWindow = 2000;

// Builds the result in one pass, and the inserted text is not searched again. The pattern must not
// be empty: the position would then stop advancing and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The namespace declarations of a start tag as (prefix, URI) pairs, the
// default namespace with an empty prefix. Reading stops at the first
// malformed attribute.
std::vector<std::pair<std::string_view, std::string_view>> declarations(std::string_view attributes) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  // A tag without the word declares nothing, so its attributes need no parsing.
  if (attributes.find("xmlns") == std::string_view::npos) return out;
  std::size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < attributes.size() && is_ascii_blank(attributes[pos])) ++pos;
  };
  for (;;) {
    skip_blanks();
    const std::size_t name_start = pos;
    while (pos < attributes.size() && attributes[pos] != '=' && !is_ascii_blank(attributes[pos])) ++pos;
    const std::string_view name = attributes.substr(name_start, pos - name_start);
    skip_blanks();
    if (name.empty() || pos >= attributes.size() || attributes[pos] != '=') break;
    ++pos;
    skip_blanks();
    if (pos >= attributes.size() || (attributes[pos] != '"' && attributes[pos] != '\'')) break;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    const std::size_t close = attributes.find(attributes[pos], pos + 1);
    if (close == std::string_view::npos) break;
    const std::string_view value = attributes.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (name == "xmlns") out.emplace_back(std::string_view(), value);
    // Six characters are "xmlns:", so "xmlns:x" is recorded under "x".
    if (name.starts_with("xmlns:")) out.emplace_back(name.substr(6), value);
  }
  return out;
}

// The namespace bindings in force at each element, innermost last. Elements
// nested deeper than the element tree keeps are counted, not scoped, so that
// closing one never searches more than that depth.
class NamespaceScopes {
 public:
  void open(std::string_view name, std::string_view attributes) {
    // Past the depth limit the declarations of a tag are ignored, and names there are looked up in
    // the bindings of the elements that were kept.
    if (frames_.size() >= kMaxXmlDepth) {
      ++skipped_;
      return;
    }
    // The frame notes how many prefixes were declared before its own, so that close can undo just
    // what this element and those inside it added.
    frames_.push_back({name, declared_.size()});
    for (const auto& [prefix, uri] : declarations(attributes)) {
      bound_[prefix].push_back(uri);
      declared_.push_back(prefix);
    }
  }

  // Closes the innermost open element of that name, and those inside it.
  void close(std::string_view name) {
    // While elements are skipped, an end tag lowers the count whatever its name. The kept frames
    // stay untouched until the count is back to zero.
    if (skipped_ > 0) {
      --skipped_;
      return;
    }
    // With a, b and c open, closing a drops all three frames. An end tag that matches no open
    // frame changes nothing.
    for (std::size_t k = frames_.size(); k-- > 0;) {
      if (frames_[k].name != name) continue;
      // Each entry of declared_ stands for one URI pushed in open, so one pop per entry restores
      // the outer bindings, even when a tag declares a prefix twice.
      for (std::size_t d = frames_[k].first_declared; d < declared_.size(); ++d) bound_[declared_[d]].pop_back();
      declared_.resize(frames_[k].first_declared);
      frames_.resize(k);
      return;
    }
  }

  std::optional<std::string_view> uri_of(std::string_view prefix) const {
    const auto found = bound_.find(prefix);
    // A prefix whose scopes have all closed keeps an empty stack in the map, which counts as
    // undeclared.
    if (found == bound_.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
  }

 private:
  struct Frame {
    std::string_view name;
    std::size_t first_declared = 0;
  };
  std::vector<Frame> frames_;
  // Prefixes in the order they were declared, over all kept frames. It must grow and shrink
  // together with the stacks in bound_.
  std::vector<std::string_view> declared_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> bound_;
  std::size_t skipped_ = 0;
};

// The element name as the readers match it, or none when it stays as written.
std::optional<std::string> canonical_name(std::string_view name, const NamespaceScopes& scopes,
                                          std::span<const NamespacePrefix> known) {
  if (name.empty()) return std::nullopt;
  const std::size_t colon = name.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  const auto uri = scopes.uri_of(prefix);
  if (!uri) return std::nullopt;
  // With an entry of prefix "a" for the bound URI, "d:latin" gives "a:latin". With an empty entry
  // prefix, "x:c" gives "c". An entry whose prefix the name already has is passed over.
  for (const NamespacePrefix& entry : known) {
    if (entry.uri != *uri || entry.prefix == prefix) continue;
    std::string out(entry.prefix);
    if (!out.empty()) out += ':';
    out += local;
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::string strip_root_prefix(std::string text) {
  std::size_t window_end = std::min(text.size(), kRootWindow);
  // Cut back to a character boundary.
  while (window_end > 0 && window_end < text.size() && (static_cast<unsigned char>(text[window_end]) & 0xC0) == 0x80) {
    --window_end;
  }
  const std::string_view window(text.data(), window_end);
  std::size_t open = 0;
  for (;; ++open) {
    open = window.find('<', open);
    if (open == std::string_view::npos) return text;
    // Tags that begin with "<?" or "<!", such as the XML declaration, are not the root, so the
    // search moves on to the next "<".
    if (open + 1 < window.size() && window[open + 1] != '?' && window[open + 1] != '!') break;
    if (open + 1 >= window.size()) return text;
  }
  std::size_t pos = open + 1;
  while (pos < window.size()) {
    const base::Utf8Char c = base::decode_utf8(window, pos);
    if ((c.valid && base::is_white_space(c.code)) || c.code == U'/' || c.code == U'>') break;
    pos += c.length;
  }
  const std::string_view name = window.substr(open + 1, pos - open - 1);
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return text;
  const std::string_view local = name.substr(colon + 1);
  if (local != "sst" && local != "workbook" && local != "worksheet" && local != "styleSheet" && local != "chartsheet") {
    return text;
  }
  const std::string prefix(name.substr(0, colon));
  // A prefix with any other character leaves the whole text as it was.
  for (const char c : prefix) {
    if (!is_ascii_alnum(c)) return text;
  }
  // The patterns include the bracket and the colon, so attributes such as r:id keep their prefix.
  // With prefix x, "<x:c r="A1">" becomes "<c r="A1">". End tags need their own pass, as the slash
  // stands between bracket and prefix.
  replace_all(text, "<" + prefix + ":", "<");
  replace_all(text, "</" + prefix + ":", "</");
  return text;
}

std::string canonical_prefixes(std::string_view text, std::span<const NamespacePrefix> known) {
  // Without a declaration no prefix is bound, so no name could change.
  if (text.find("xmlns") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // How far the input has been written out. For "<d:latin/>" rewritten to prefix a, "<" and
  // "a:latin" are written, this becomes 8, and "/>" follows with the next copy.
  std::size_t copied = 0;
  NamespaceScopes scopes;
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind == XmlToken::Kind::text) continue;
    // Opened before the lookup, because the declarations of a tag apply to its own name too.
    if (token.kind == XmlToken::Kind::start) scopes.open(token.name, token.attributes);
    // A self-closing tag gives an end token over the same name: rewritten once.
    const auto offset = static_cast<std::size_t>(token.name.data() - text.data());
    if (offset >= copied) {
      if (auto name = canonical_name(token.name, scopes, known)) {
        out.append(text, copied, offset - copied);
        out += *name;
        copied = offset + token.name.size();
      }
    }
    // Closed after the lookup, because the name of an end tag still belongs to the scope of its
    // element.
    if (token.kind == XmlToken::Kind::end) scopes.close(token.name);
  }
  out.append(text, copied);
  return out;
}

}  // namespace kavro::convert
