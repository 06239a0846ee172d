// What slide shapes inherit from their master and layout: the text styles
// and placeholder formatting, placeholder positions, backgrounds, whether
// master shapes show, and the theme colour behind a built-in table style.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/pptx/slide_model.h"
#include "convert/pptx/text_style.h"

namespace kavro::convert {

struct PlaceholderKey {
  std::string type;  // "" when absent
  std::string idx;
};

struct PlaceholderStyle {
  std::string ph_type;
  std::string ph_idx;
  TextBodyStyle text_style;
};

struct TemplateStyles {
  std::vector<PlaceholderStyle> master_placeholders;
  std::vector<PlaceholderStyle> layout_placeholders;
  ListStyle default_style{};
  ListStyle title_style{};
  ListStyle body_style{};
  ListStyle other_style{};
};

ListStyle read_text_styles(const ThemeContext& theme, const std::optional<std::string>& part, std::string_view element);
std::vector<PlaceholderStyle> read_placeholders(const std::optional<std::string>& part, const ThemeContext& theme);
std::optional<Rgb> read_slide_background(std::string_view part, const ThemeColors& theme);
bool layout_shows_master_shapes(std::string_view part);

std::string normalize_placeholder_type(std::string_view type);
TextBodyStyle inherit_placeholder(const TemplateStyles& styles, const PlaceholderKey* key);
std::optional<Box> placeholder_position(std::string_view part, const PlaceholderKey& key);
// "accent1" .. "accent6", "dk1" for the built-in table styles known.
std::optional<std::string> table_style_accent(std::string_view style_id);
Rgb theme_light1_color(const ThemeColors& theme);

}  // namespace kavro::convert
