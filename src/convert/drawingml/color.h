// DrawingML colour elements (literal, system, theme and preset colours with
// their tint, shade and luminance modifiers) turned into RGB, shared by the
// Word shape, chart, spreadsheet and slide readers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "convert/ooxml/rgb.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

// Whether the qualified name is one of the colour elements read below.
bool is_drawing_color(std::string_view name);

// One colour element by its qualified name ("a:srgbClr", "a:scrgbClr",
// "a:hslClr", "a:sysClr", "a:schemeClr", "a:prstClr") and the raw attribute
// text of its start tag; modifiers are not applied here. Nothing for an
// unknown element or value.
std::optional<Rgb> read_drawing_color(std::string_view name, std::string_view attrs, const ThemeColors& theme);

// Components in 0..1.
Rgb hsl_to_rgb(float hue, float saturation, float lightness);

// Applies one modifier element ("a:tint", "a:shade", "a:lumMod", "a:lumOff")
// given by its name and raw attribute text; false, colour unchanged, for any
// other element.
bool apply_color_modifier(std::string_view name, std::string_view attrs, Rgb& color);

// The first colour element among the children of a fill, line or style
// reference, with its tint, shade, lumMod and lumOff children applied.
std::optional<Rgb> read_shape_color(const std::vector<XmlNode>& children, const ThemeColors& theme);

}  // namespace kavro::convert
