#include "convert/ooxml/prefix.h"

#include <string_view>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::convert {
namespace {

constexpr std::size_t kRootWindow = 2000;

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
  for (const char c : prefix) {
    if (!is_ascii_alnum(c)) return text;
  }
  replace_all(text, "<" + prefix + ":", "<");
  replace_all(text, "</" + prefix + ":", "</");
  return text;
}

}  // namespace kavro::convert
