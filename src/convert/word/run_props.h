// Word formatting as layers: run formatting whose fields stay unset until an
// element sets them, the one on/off rule of the format, and the merge of a
// higher layer over a lower one (paragraph records included).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/common/font_family.h"
#include "convert/flow/paragraph_props.h"
#include "convert/ooxml/rgb.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

struct ThemeFonts;

enum class VerticalAlign : std::uint8_t { baseline, superscript, subscript };

// Flags are tri-states: 0 off, 1 on, 2 unset.
struct RunProps {
  std::optional<float> size;
  std::optional<Rgb> color;
  std::uint8_t highlight_state = 2;  // 0 none, 1 the colour below, 2 unset
  Rgb highlight;
  std::optional<std::pair<FontClass, FontFamilyId>> font;
  std::optional<VerticalAlign> vertical;
  std::uint8_t bold = 2;
  std::uint8_t italic = 2;
  std::uint8_t underline = 2;
  std::uint8_t strike = 2;
  std::uint8_t caps = 2;
  std::uint8_t hidden = 2;
};

// A paragraph layer and the run formatting that comes with it (styles and
// document defaults carry both).
struct StyleProps {
  ParagraphProps paragraph;
  RunProps run;
};

bool word_on_off(std::string_view attributes);
void read_run_properties(const std::vector<XmlNode>& children, RunProps& props, const ThemeFonts& theme);
void read_style_paragraph_part(const std::vector<XmlNode>& children, ParagraphProps& props);
RunProps merge_run_props(const RunProps& base, const RunProps& overlay);
ParagraphProps merge_paragraph_props(const ParagraphProps& base, const ParagraphProps& overlay);
StyleProps merge_style_props(const StyleProps& base, const StyleProps& overlay);

}  // namespace kavro::convert
