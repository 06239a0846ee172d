// The small readers of VML shapes: one property of a style attribute,
// lengths with units, and colours by hexadecimal value or name.
#pragma once

#include <optional>
#include <string_view>

#include "convert/ooxml/rgb.h"

namespace kavro::convert {

// Property names compare ignoring ASCII case; names and values are trimmed.
std::optional<std::string_view> vml_style_property(std::string_view style, std::string_view name);
// Points; pt, in, cm, mm, px, pc, emu or no unit.
std::optional<float> parse_vml_length(std::string_view text);
// "#rgb", "#rrggbb", "#aarrggbb" or one of a few lower-case names.
std::optional<Rgb> parse_vml_color(std::string_view text);

}  // namespace kavro::convert
