/*
 * Keeps the directory list in a function-local static, which is constructed empty when first asked
 * for.
 */
#include "fonts/font_dirs.h"

namespace kavro::fonts {
namespace {

std::vector<std::string>& storage() {
  static std::vector<std::string> dirs;
  return dirs;
}

}  // namespace

void set_font_dirs(std::vector<std::string> dirs) { storage() = std::move(dirs); }

const std::vector<std::string>& font_dirs() { return storage(); }

}  // namespace kavro::fonts
