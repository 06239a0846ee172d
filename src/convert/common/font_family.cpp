#include "convert/common/font_family.h"

#include <mutex>
#include <vector>

#include "base/unicode.h"
#include "convert/common/ascii.h"

namespace kavro::convert {
namespace {

struct FamilyList {
  std::mutex lock;
  std::vector<std::string> names;
};

FamilyList& family_list() {
  static FamilyList list;
  return list;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

FontClass font_name_class(std::string_view name) {
  const std::string lower = base::lower_case(name);
  if (contains_any(lower, {"courier", "consolas", "mono", "menlo"})) return FontClass::monospace;
  if (contains_any(lower, {"sans"})) return FontClass::sans;
  if (contains_any(lower, {"times", "georgia", "cambria", "garamond", "serif", "palatino", "book", "baskerville",
                           "minion", "didot"})) {
    return FontClass::serif;
  }
  return FontClass::sans;
}

FontFamilyId intern_font_family(std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty() || trimmed.size() > kMaxFontFamilyBytes) return 0;
  FamilyList& list = family_list();
  const std::lock_guard guard(list.lock);
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    if (equal_ignoring_ascii_case(list.names[i], trimmed)) return static_cast<FontFamilyId>(i + 1);
  }
  if (list.names.size() >= kMaxFontFamilies) return 0;
  list.names.emplace_back(trimmed);
  return static_cast<FontFamilyId>(list.names.size());
}

std::string font_family_name(FontFamilyId id) {
  FamilyList& list = family_list();
  const std::lock_guard guard(list.lock);
  if (id == 0 || id > list.names.size()) return {};
  return list.names[id - 1];
}

}  // namespace kavro::convert
