// Bytes as UTF-8 text for paths and captured output that may not be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kavro::app {

// Each maximal invalid UTF-8 subsequence becomes one U+FFFD; valid text is
// returned unchanged.
std::string lossy_string(std::string_view bytes);

}  // namespace kavro::app
