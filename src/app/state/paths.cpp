#include "app/state/paths.h"

#include <vector>

#include "app/client/lossy_string.h"

namespace kavro::app {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not valid.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) {
    // A truncated sequence: invalid as a whole.
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Components as the application compares them: the root, then the names;
// empty and "." components dropped except a leading ".".
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  bool first = true;
  for (const auto& element : path) {
    const std::string& text = element.native();
    if (text.empty() || (text == "." && !first)) continue;
    parts.push_back(text);
    first = false;
  }
  return parts;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8_sequence(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) { return lossy_string(path.native()); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

std::string file_name_string(const std::filesystem::path& path) {
  const auto parts = components(path);
  if (parts.empty()) return {};
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return {};
  return lossy_string(last);
}

}  // namespace kavro::app
