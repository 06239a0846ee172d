// Path text and path equality as the application defines them: paths are
// compared component by component, and a path shown or sent as text has its
// invalid UTF-8 replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace kavro::app {

using base::is_valid_utf8;

// The path's bytes as text (lossy).
std::string path_text(const std::filesystem::path& path);

// Equal component by component: doubled separators, a trailing separator and
// inner "." components make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The final component as text (lossy); empty when there is none, such as the
// root directory or a path ending in "..".
std::string file_name_string(const std::filesystem::path& path);

}  // namespace kavro::app
