// The process-wide list of directories holding the provided font files: set
// once at engine start-up, read by the font services. Never set means empty.
#pragma once

#include <string>
#include <vector>

namespace kavro::fonts {

void set_font_dirs(std::vector<std::string> dirs);
const std::vector<std::string>& font_dirs();

}  // namespace kavro::fonts
