#include "convert/word/run_props.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "convert/ooxml/theme.h"

namespace kavro::convert {

namespace {

// The largest font size a Word document can set, in points.
constexpr float kMaxRunSize = 1638;

struct NamedColor {
  std::string_view name;
  std::uint8_t red, green, blue;
};

constexpr NamedColor kHighlights[] = {
    {"red", 255, 0, 0},           {"cyan", 0, 255, 255},       {"blue", 0, 0, 255},          {"green", 0, 255, 0},
    {"black", 0, 0, 0},           {"white", 255, 255, 255},    {"yellow", 255, 255, 0},      {"magenta", 255, 0, 255},
    {"darkBlue", 0, 0, 128},      {"darkCyan", 0, 128, 128},   {"darkGray", 128, 128, 128},  {"darkGreen", 0, 128, 0},
    {"lightGray", 192, 192, 192}, {"darkYellow", 128, 128, 0}, {"darkMagenta", 128, 0, 128}, {"darkRed", 128, 0, 0},
};

std::optional<float> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint8_t on_off(const XmlNode& node) { return word_on_off(node.attributes) ? 1 : 0; }

template <typename T>
void take(std::optional<T>& field, const std::optional<T>& overlay) {
  if (overlay) field = overlay;
}

void take_flag(std::uint8_t& field, std::uint8_t overlay) {
  if (overlay != 2) field = overlay;
}

bool is_white(const Rgb& c) { return c.r >= 1 && c.g >= 1 && c.b >= 1; }

}  // namespace

bool word_on_off(std::string_view attributes) {
  const auto value = xml_attr(attributes, "w:val");
  if (!value) return true;
  switch (value->size()) {
    case 1:
      return *value != "0";
    case 3:
      return *value != "off";
    case 4:
      return *value != "none";
    case 5:
      return *value != "false";
    default:
      return true;
  }
}

void read_run_properties(const std::vector<XmlNode>& children, RunProps& props, const ThemeFonts& theme) {
  for (const XmlNode& child : children) {
    if (!child.is_element) continue;
    const std::string_view name = child.name;
    const std::string_view attrs = child.attributes;
    if (name == "w:b") {
      props.bold = on_off(child);
    } else if (name == "w:i") {
      props.italic = on_off(child);
    } else if (name == "w:u") {
      props.underline = xml_attr(attrs, "w:val") == "none" ? 0 : 1;
    } else if (name == "w:strike" || name == "w:dstrike") {
      props.strike = on_off(child);
    } else if (name == "w:caps" || name == "w:smallCaps") {
      props.caps = on_off(child);
    } else if (name == "w:vanish" || name == "w:specVanish") {
      props.hidden = on_off(child);
    } else if (name == "w:sz") {
      const auto size = parse_number(xml_attr(attrs, "w:val").value_or(""));
      props.size = size ? std::optional(std::clamp(*size / 2, 1.0F, kMaxRunSize)) : std::nullopt;
    } else if (name == "w:color") {
      if (const auto value = xml_attr(attrs, "w:val")) {
        props.color = value->size() == 4 ? Rgb{} : parse_rgb_hex(*value);
      }
    } else if (name == "w:highlight") {
      props.highlight_state = 0;
      const std::string_view value = xml_attr(attrs, "w:val").value_or("");
      for (const NamedColor& c : kHighlights) {
        if (value.size() >= 3 && value.size() <= 11 && c.name == value) {
          props.highlight_state = 1;
          props.highlight = Rgb{c.red / 255.0F, c.green / 255.0F, c.blue / 255.0F};
        }
      }
    } else if (name == "w:shd") {
      const auto fill = xml_attr(attrs, "w:fill");
      if (!fill || *fill == "auto") continue;
      if (is_hex_color(*fill) && !is_white(parse_rgb_hex(*fill))) {
        props.highlight_state = 1;
        props.highlight = parse_rgb_hex(*fill);
      } else {
        props.highlight_state = 0;
      }
    } else if (name == "w:vertAlign") {
      const std::string_view value = xml_attr(attrs, "w:val").value_or("");
      props.vertical = value == "superscript" ? VerticalAlign::superscript
                       : value == "subscript" ? VerticalAlign::subscript
                                              : VerticalAlign::baseline;
    } else if (name == "w:rFonts") {
      auto family = xml_attr(attrs, "w:ascii");
      if (!family) family = xml_attr(attrs, "w:hAnsi");
      if (family) {
        const std::string decoded = xml_unescape(*family);
        props.font = std::pair{font_name_class(decoded), intern_font_family(decoded)};
        continue;
      }
      auto themed = xml_attr(attrs, "w:asciiTheme");
      if (!themed) themed = xml_attr(attrs, "w:hAnsiTheme");
      if (themed) {
        const bool major = themed->size() > 4 && themed->starts_with("major");
        props.font =
            major ? std::pair{theme.major_class, theme.major_family} : std::pair{theme.minor_class, theme.minor_family};
      }
    }
  }
}

void read_style_paragraph_part(const std::vector<XmlNode>& children, ParagraphProps& props) {
  for (const XmlNode& child : children) {
    if (!child.is_element) continue;
    const std::string_view name = child.name;
    if (name == "w:rPr" || name == "w:sectPr" || name == "w:pPrChange") continue;
    if (name == "w:pBdr" || name == "w:tabs" || name == "w:numPr") {
      for (const XmlNode& inner : child.children) {
        if (inner.is_element) read_paragraph_properties(inner.name, inner.attributes, props, name);
      }
    } else {
      read_paragraph_properties(name, child.attributes, props, "");
    }
  }
}

RunProps merge_run_props(const RunProps& base, const RunProps& overlay) {
  RunProps out = base;
  take(out.size, overlay.size);
  take(out.color, overlay.color);
  if (overlay.highlight_state != 2) {
    out.highlight_state = overlay.highlight_state;
    out.highlight = overlay.highlight;
  }
  take(out.font, overlay.font);
  take(out.vertical, overlay.vertical);
  take_flag(out.bold, overlay.bold);
  take_flag(out.italic, overlay.italic);
  take_flag(out.underline, overlay.underline);
  take_flag(out.strike, overlay.strike);
  take_flag(out.caps, overlay.caps);
  take_flag(out.hidden, overlay.hidden);
  return out;
}

ParagraphProps merge_paragraph_props(const ParagraphProps& base, const ParagraphProps& overlay) {
  ParagraphProps out = base;
  for (const TabStop& stop : overlay.tab_stops) {
    std::erase_if(out.tab_stops, [&](const TabStop& s) { return std::fabs(s.position - stop.position) <= 0.5F; });
    if (stop.kind != 9) out.tab_stops.push_back(stop);
  }
  std::stable_sort(out.tab_stops.begin(), out.tab_stops.end(),
                   [](const TabStop& a, const TabStop& b) { return a.position < b.position; });
  take(out.numbering, overlay.numbering);
  take(out.space_before, overlay.space_before);
  take(out.space_after, overlay.space_after);
  take(out.indent_left, overlay.indent_left);
  take(out.indent_right, overlay.indent_right);
  take(out.first_line, overlay.first_line);
  if (overlay.top_border.state != 2) out.top_border = overlay.top_border;
  if (overlay.bottom_border.state != 2) out.bottom_border = overlay.bottom_border;
  if (overlay.shading_state != 2) {
    out.shading_state = overlay.shading_state;
    out.shading = overlay.shading;
  }
  if (overlay.line_rule) {
    out.line_rule = overlay.line_rule;
    out.line_value = overlay.line_value;
  }
  take_flag(out.page_break_before, overlay.page_break_before);
  take_flag(out.contextual_spacing, overlay.contextual_spacing);
  take_flag(out.keep_with_next, overlay.keep_with_next);
  take_flag(out.before_autospacing, overlay.before_autospacing);
  take_flag(out.after_autospacing, overlay.after_autospacing);
  take_flag(out.right_to_left, overlay.right_to_left);
  if (overlay.alignment != 255) out.alignment = overlay.alignment;
  return out;
}

StyleProps merge_style_props(const StyleProps& base, const StyleProps& overlay) {
  return {merge_paragraph_props(base.paragraph, overlay.paragraph), merge_run_props(base.run, overlay.run)};
}

}  // namespace kavro::convert
