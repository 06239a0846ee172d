/*
 * Lists the shared objects loaded in this process and tells from their file names which speech
 * library is among them.
 */
#include "app/shell/speech.h"

#include <link.h>

#include <algorithm>
#include <string_view>

namespace kavro::app::shell {
namespace {

bool has_library(const std::vector<std::string>& libraries, std::string_view stem) {
  return std::any_of(libraries.begin(), libraries.end(), [&](const std::string& path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so a bare name stays whole.
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    // The dot must follow the stem directly: "libflite.so.1" matches, "libflite_x.so.1" does not.
    return name.starts_with(stem) && name.size() > stem.size() && name[stem.size()] == '.';
  });
}

}  // namespace

std::vector<std::string> loaded_libraries() {
  std::vector<std::string> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        }
        // A nonzero result would end the walk early.
        return 0;
      },
      &out);
  return out;
}

bool speech_synthesised_here(const std::vector<std::string>& libraries) {
  return has_library(libraries, "libflite") && !has_library(libraries, "libspiel-1.0");
}

}  // namespace kavro::app::shell
