#include "convert/drawingml/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavro::convert {
namespace {

constexpr float kThird = 1.0f / 3.0f;
constexpr float kSixth = 1.0f / 6.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

std::optional<Rgb> hex_attr(std::string_view attrs, std::string_view name) {
  const auto value = xml_attr(attrs, name);
  if (!value || !is_hex_color(*value)) return std::nullopt;
  return parse_rgb_hex(*value);
}

// Thousandths of a percent, clamped to 0..4; missing or unreadable is 1.
float modifier_value(std::string_view attrs) {
  const auto text = xml_attr(attrs, "val");
  if (!text) return 1;
  double value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc{} || end != text->data() + text->size() || std::isnan(value)) return 1;
  return std::clamp(static_cast<float>(value / 100000.0), 0.0f, 4.0f);
}

float hue_channel(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < kSixth) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < kTwoThirds) return p + (q - p) * (kTwoThirds - t) * 6;
  return p;
}

struct Hsl {
  float h = 0;
  float s = 0;
  float l = 0;
};

Hsl rgb_to_hsl(const Rgb& c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  Hsl out;
  out.l = (max + min) / 2;
  const float d = max - min;
  if (d < 0.000001f) return out;
  out.s = out.l > 0.5f ? d / (2 - max - min) : d / (max + min);
  if (c.r == max)
    out.h = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
  else if (c.g == max)
    out.h = (c.b - c.r) / d + 2;
  else
    out.h = (c.r - c.g) / d + 4;
  out.h /= 6;
  return out;
}

// Thousandths of a percent, as hslClr and scrgbClr give them, in 0..1.
std::optional<float> fraction_attr(std::string_view attrs, std::string_view name) {
  const auto text = xml_attr(attrs, name);
  if (!text) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc{} || end != text->data() + text->size() || !std::isfinite(value)) return std::nullopt;
  return std::clamp(static_cast<float>(value / 100000.0), 0.0f, 1.0f);
}

// scRGB components are linear light; pages take them gamma-encoded.
float srgb_encoded(float linear) {
  return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

}  // namespace

bool is_drawing_color(std::string_view name) {
  return name == "a:srgbClr" || name == "a:sysClr" || name == "a:schemeClr" || name == "a:prstClr" ||
         name == "a:scrgbClr" || name == "a:hslClr";
}

std::optional<Rgb> read_drawing_color(std::string_view name, std::string_view attrs, const ThemeColors& theme) {
  if (name == "a:srgbClr") return hex_attr(attrs, "val");
  // The system colour name means nothing offline; only its saved value counts.
  if (name == "a:sysClr") return hex_attr(attrs, "lastClr");
  if (name == "a:schemeClr") {
    const auto slot = xml_attr(attrs, "val");
    if (!slot) return std::nullopt;
    const auto found = theme.find(*slot);
    if (found == theme.end()) return std::nullopt;
    return found->second;
  }
  if (name == "a:scrgbClr") {
    const auto r = fraction_attr(attrs, "r");
    const auto g = fraction_attr(attrs, "g");
    const auto b = fraction_attr(attrs, "b");
    if (!r || !g || !b) return std::nullopt;
    return Rgb{srgb_encoded(*r), srgb_encoded(*g), srgb_encoded(*b)};
  }
  if (name == "a:hslClr") {
    // The hue in 60,000ths of a degree.
    const auto hue = parse_number(xml_attr(attrs, "hue"));
    const auto saturation = fraction_attr(attrs, "sat");
    const auto lightness = fraction_attr(attrs, "lum");
    if (!hue || !std::isfinite(*hue) || !saturation || !lightness) return std::nullopt;
    const double turns = std::fmod(*hue / 21'600'000.0, 1.0);
    return hsl_to_rgb(static_cast<float>(turns < 0 ? turns + 1 : turns), *saturation, *lightness);
  }
  if (name == "a:prstClr") {
    const auto preset = xml_attr(attrs, "val");
    if (preset == "red") return Rgb{1, 0, 0};
    if (preset == "white") return Rgb{1, 1, 1};
    if (preset == "black") return Rgb{0, 0, 0};
  }
  return std::nullopt;
}

Rgb hsl_to_rgb(float hue, float saturation, float lightness) {
  if (saturation <= 0) return {lightness, lightness, lightness};
  const float q = lightness < 0.5f ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
  const float p = 2 * lightness - q;
  return {hue_channel(p, q, hue + kThird), hue_channel(p, q, hue), hue_channel(p, q, hue - kThird)};
}

bool apply_color_modifier(std::string_view name, std::string_view attrs, Rgb& color) {
  const bool tint = name == "a:tint";
  const bool shade = name == "a:shade";
  const bool lum_mod = name == "a:lumMod";
  const bool lum_off = name == "a:lumOff";
  if (!tint && !shade && !lum_mod && !lum_off) return false;
  const float v = modifier_value(attrs);
  if (tint) {
    for (float* c : {&color.r, &color.g, &color.b}) *c = 1 - v * (1 - *c);
  } else if (shade) {
    for (float* c : {&color.r, &color.g, &color.b}) *c *= v;
  } else {
    Hsl hsl = rgb_to_hsl(color);
    hsl.l = std::clamp(lum_mod ? hsl.l * v : hsl.l + v, 0.0f, 1.0f);
    color = hsl_to_rgb(hsl.h, hsl.s, hsl.l);
  }
  return true;
}

std::optional<Rgb> read_shape_color(const std::vector<XmlNode>& children, const ThemeColors& theme) {
  const auto element = std::find_if(children.begin(), children.end(),
                                    [](const XmlNode& node) { return node.is_element && is_drawing_color(node.name); });
  if (element == children.end()) return std::nullopt;
  auto color = read_drawing_color(element->name, element->attributes, theme);
  if (!color) return std::nullopt;
  for (const XmlNode& child : element->children)
    if (child.is_element) apply_color_modifier(child.name, child.attributes, *color);
  return color;
}

}  // namespace kavro::convert
