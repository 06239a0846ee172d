// Word paragraph properties as the reader meets them (document defaults,
// styles, a paragraph's own properties): each element recorded in a
// ParagraphProps whose fields stay "not given" until an element sets them,
// so layers can be laid over each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/flow/model.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

inline constexpr std::size_t kMaxTabStops = 64;

struct BorderLine {
  std::uint32_t state = 2;  // 0 no border, 1 present, 2 not given
  Rgb color;
  float width = 0;
  float space = 0;
};

struct NumberingRef {
  std::string num_id;
  std::uint32_t ilvl = 0;  // 0..8
};

// Tri-states: 0 false, 1 true, 2 not given.
struct ParagraphProps {
  std::vector<TabStop> tab_stops;
  std::optional<NumberingRef> numbering;
  std::optional<float> space_before;
  std::optional<float> space_after;
  std::optional<float> indent_left;
  std::optional<float> indent_right;
  std::optional<float> first_line;
  BorderLine top_border;
  BorderLine bottom_border;
  std::uint32_t shading_state = 2;  // 0 none, 1 present, 2 not given
  Rgb shading;
  std::optional<std::uint32_t> line_rule;  // 0 auto, 1 exact, 2 at least
  float line_value = 1.0f;
  std::uint8_t page_break_before = 2;
  std::uint8_t contextual_spacing = 2;
  std::uint8_t keep_with_next = 2;
  std::uint8_t before_autospacing = 2;
  std::uint8_t after_autospacing = 2;
  std::uint8_t alignment = 255;  // 0 start, 1 centre, 2 end, 3 justified; 255 not given
  std::uint8_t right_to_left = 2;
};

// `parent` is "w:pBdr", "w:tabs", "w:numPr" or empty.
void read_paragraph_properties(std::string_view name, std::string_view attributes, ParagraphProps& props,
                               std::string_view parent);
BorderLine read_border(std::string_view attributes);
std::optional<float> read_twips_points(std::string_view attributes, std::string_view name);
// "w:val" as an on/off value: absent true; "0", "off", "none", "false" false.
bool read_on_off(std::string_view attributes);

}  // namespace kavro::convert
