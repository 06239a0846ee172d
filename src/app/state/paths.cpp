#include "app/state/paths.h"

#include <vector>

#include "base/utf8.h"

namespace kavro::app {
namespace {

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

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

std::string file_name_string(const std::filesystem::path& path) {
  const auto parts = components(path);
  if (parts.empty()) return {};
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return {};
  return base::lossy_utf8(last);
}

}  // namespace kavro::app
