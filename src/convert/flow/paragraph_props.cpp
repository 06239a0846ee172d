/*
 * Turns one Word paragraph property element at a time, given as its name, attribute text and
 * parent, into fields of a ParagraphProps. read_paragraph_properties chooses a reader by parent
 * first and then by name; the readers fetch attributes with xml_attr and the number helpers, which
 * yield nothing for an absent or malformed value. A missing number thus leaves its field as it
 * was, while some keyword elements record a definite default. Lengths end up in points, and
 * indents, spacing and border sizes are clamped. A repeated element overwrites what it gives, but
 * tab stops accumulate.
 */
#include "convert/flow/paragraph_props.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// A decimal number with sign, fraction and exponent; none when it does not parse whole.
std::optional<float> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars accepts a minus sign but no plus, so one leading plus is dropped first.
  if (text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters void the whole value: "12pt" gives none, not 12. A lone "+" is empty by
  // now and ends here too.
  if (end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return std::nullopt;
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<float> attr_number(std::string_view attributes, std::string_view name) {
  const auto raw = xml_attr(attributes, name);
  if (!raw) return std::nullopt;
  return parse_decimal(*raw);
}

// Absent, malformed, negative or overflowing text gives level 0, since the unsigned parse rejects
// it; a readable level above 8 becomes 8, so "12" gives 8.
std::uint32_t parse_level(std::optional<std::string_view> raw) {
  if (!raw) return 0;
  std::string_view text = *raw;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return std::min<std::uint32_t>(value, 8);
}

std::uint8_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

// The attribute counts twentieths of a point: "720" gives 36.
std::optional<float> read_twips_points(std::string_view attributes, std::string_view name) {
  const auto value = attr_number(attributes, name);
  if (!value) return std::nullopt;
  return *value / 20.0f;
}

bool read_on_off(std::string_view attributes) {
  const auto value = xml_attr(attributes, "w:val");
  if (!value) return true;
  // The comparison is case-sensitive, and other text, even an empty value, counts as on.
  return !(*value == "0" || *value == "off" || *value == "none" || *value == "false");
}

BorderLine read_border(std::string_view attributes) {
  BorderLine border;
  // A border element without w:val is taken as "none". That records state 0, an explicit absence,
  // which differs from the initial 2, "not given".
  const std::string_view kind = xml_attr(attributes, "w:val").value_or("none");
  if (kind == "none" || kind == "nil") {
    border.state = 0;
    return border;
  }
  const auto color = xml_attr(attributes, "w:color");
  // A colour that is not hex, such as "auto", falls back to the default Rgb.
  border.color = color && is_hex_color(*color) ? parse_rgb_hex(*color) : Rgb{};
  const auto size = attr_number(attributes, "w:sz");
  // w:sz counts eighths of a point: "12" gives 1.5, and "1" is raised from 0.125 to 0.25.
  border.width = size ? std::clamp(*size / 8.0f, 0.25f, 12.0f) : 0.5f;
  // Widened after the clamp, so a double border can reach 30 points.
  if (kind == "double") border.width *= 2.5f;
  const auto space = attr_number(attributes, "w:space");
  border.space = space ? std::clamp(*space, 0.0f, 31.0f) : 1.0f;
  border.state = 1;
  return border;
}

namespace {

void read_tab_stop(std::string_view attributes, ParagraphProps& props) {
  TabStop stop;
  const std::string_view kind = xml_attr(attributes, "w:val").value_or("");
  if (kind == "center") stop.kind = 1;
  if (kind == "right" || kind == "end") stop.kind = 2;
  if (kind == "decimal") stop.kind = 3;
  // These kinds keep their position in the list under kind 9, so a layer can still tell which stop
  // they name.
  if (kind == "clear" || kind == "bar") stop.kind = 9;
  const std::string_view leader = xml_attr(attributes, "w:leader").value_or("");
  if (leader == "dot") stop.leader = '.';
  if (leader == "hyphen") stop.leader = '-';
  if (leader == "underscore" || leader == "heavy") stop.leader = '_';
  if (leader == "middleDot") stop.leader = 0xB7;
  const auto position = read_twips_points(attributes, "w:pos");
  // A stop without a readable position is dropped, as is each one after the first kMaxTabStops.
  if (position && props.tab_stops.size() < kMaxTabStops) {
    stop.position = *position;
    props.tab_stops.push_back(stop);
  }
}

std::uint8_t read_alignment(std::string_view attributes) {
  const std::string_view value = xml_attr(attributes, "w:val").value_or("");
  // An unknown or absent value gives 0, start, and not 255: the element's presence alone counts as
  // giving an alignment.
  std::uint8_t alignment = 0;
  if (value == "center") alignment = 1;
  if (value == "right" || value == "end") alignment = 2;
  if (value == "both" || value == "justify" || value == "distribute" || value == "lowKashida" ||
      value == "mediumKashida" || value == "highKashida") {
    alignment = 3;
  }
  return alignment;
}

void read_indent(std::string_view attributes, ParagraphProps& props) {
  auto left = read_twips_points(attributes, "w:left");
  // w:start is consulted when w:left is missing or unreadable; w:end backs up w:right in the same
  // way.
  if (!left) left = read_twips_points(attributes, "w:start");
  if (left) props.indent_left = std::clamp(*left, -600.0f, 1500.0f);
  auto right = read_twips_points(attributes, "w:right");
  if (!right) right = read_twips_points(attributes, "w:end");
  if (right) props.indent_right = std::clamp(*right, -600.0f, 1500.0f);
  // A hanging indent wins over w:firstLine and is stored as a negative first line: "360" gives
  // -18. A negative hanging value becomes 0.
  if (const auto hanging = read_twips_points(attributes, "w:hanging")) {
    props.first_line = -std::min(std::max(*hanging, 0.0f), 1500.0f);
  } else if (const auto first = read_twips_points(attributes, "w:firstLine")) {
    props.first_line = std::clamp(*first, -1500.0f, 1500.0f);
  }
}

void read_shading(std::string_view attributes, ParagraphProps& props) {
  const auto fill = xml_attr(attributes, "w:fill");
  // Set before the fill is examined, so an element with no hex fill, or a white one, records "no
  // shading" instead of staying "not given".
  props.shading_state = 0;
  if (fill && is_hex_color(*fill)) {
    const Rgb color = parse_rgb_hex(*fill);
    if (!(color == Rgb{1, 1, 1})) {
      props.shading_state = 1;
      props.shading = color;
    }
  }
}

void read_spacing(std::string_view attributes, ParagraphProps& props) {
  if (const auto before = read_twips_points(attributes, "w:before")) {
    props.space_before = std::clamp(*before, 0.0f, 400.0f);
  }
  if (const auto after = read_twips_points(attributes, "w:after")) {
    props.space_after = std::clamp(*after, 0.0f, 400.0f);
  }
  // An absent attribute leaves the field alone; a present one sets it, to 0 for any text but these
  // three.
  const auto auto_flag = [&](std::string_view attribute, std::uint8_t& field) {
    const auto value = xml_attr(attributes, attribute);
    if (value) field = flag(*value == "1" || *value == "on" || *value == "true");
  };
  auto_flag("w:beforeAutospacing", props.before_autospacing);
  auto_flag("w:afterAutospacing", props.after_autospacing);
  // The rule decides the unit, so it must be read with the value: "360" is 18 points under exact
  // or atLeast, but a factor of 1.5 otherwise, where 240 is one line.
  if (const auto line = attr_number(attributes, "w:line")) {
    const std::string_view rule = xml_attr(attributes, "w:lineRule").value_or("");
    if (rule == "exact") {
      props.line_rule = 1;
      props.line_value = std::clamp(*line / 20.0f, 1.0f, 1500.0f);
    } else if (rule == "atLeast") {
      props.line_rule = 2;
      props.line_value = std::clamp(*line / 20.0f, 0.0f, 1500.0f);
    } else {
      props.line_rule = 0;
      props.line_value = std::clamp(*line / 240.0f, 0.3f, 10.0f);
    }
  }
}

}  // namespace

void read_paragraph_properties(std::string_view name, std::string_view attributes, ParagraphProps& props,
                               std::string_view parent) {
  // The parent is tested first, and both branches return, so a child of these containers never
  // reaches the name tests below.
  if (parent == "w:pBdr") {
    if (name == "w:top") props.top_border = read_border(attributes);
    if (name == "w:bottom") props.bottom_border = read_border(attributes);
    return;
  }
  if (parent == "w:tabs") {
    if (name == "w:tab") read_tab_stop(attributes, props);
    return;
  }
  if (name == "w:jc") {
    props.alignment = read_alignment(attributes);
  } else if (name == "w:ind") {
    read_indent(attributes, props);
  } else if (name == "w:shd") {
    read_shading(attributes, props);
  } else if (name == "w:keepNext") {
    props.keep_with_next = flag(read_on_off(attributes));
  } else if (name == "w:pageBreakBefore") {
    props.page_break_before = flag(read_on_off(attributes));
  } else if (name == "w:contextualSpacing") {
    props.contextual_spacing = flag(read_on_off(attributes));
  } else if (name == "w:bidi") {
    props.right_to_left = flag(read_on_off(attributes));
  } else if (name == "w:ilvl") {
    // w:ilvl and w:numId may come in either order: the first to arrive creates the reference, the
    // second fills in its own part.
    if (!props.numbering) props.numbering = NumberingRef{};
    props.numbering->ilvl = parse_level(xml_attr(attributes, "w:val"));
  } else if (name == "w:numId") {
    if (!props.numbering) props.numbering = NumberingRef{};
    props.numbering->num_id = std::string(xml_attr(attributes, "w:val").value_or(""));
  } else if (name == "w:spacing") {
    read_spacing(attributes, props);
  }
}

}  // namespace kavro::convert
