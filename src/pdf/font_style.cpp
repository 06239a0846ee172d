#include "pdf/font_style.h"

#include "base/unicode.h"

namespace kavro::pdf {

FontStyle font_style(std::string_view base_name) {
  const std::string lower = base::lower_case(base_name);
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  return FontStyle{has("bold") || has("black") || has("heavy"), has("italic") || has("oblique")};
}

bool has_subset_tag(std::string_view base_name) {
  if (base_name.size() < 8 || base_name[6] != '+') return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (base_name[i] < 'A' || base_name[i] > 'Z') return false;
  }
  return true;
}

std::string font_family(std::string_view base_name) {
  std::string_view family = has_subset_tag(base_name) ? base_name.substr(7) : base_name;
  family = family.substr(0, family.find_first_of(",-"));
  while (family.ends_with("MT")) family.remove_suffix(2);
  while (family.ends_with("PS")) family.remove_suffix(2);
  return std::string(family);
}

}  // namespace kavro::pdf
