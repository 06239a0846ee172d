// Layered text formatting of presentations: one outline level with every
// field unset until a layer sets it, nine levels to a list style, body
// properties, the readers of the DrawingML elements that carry them and the
// field-by-field merge that lets a later layer win.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/common/font_family.h"
#include "convert/ooxml/rgb.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

struct Bullet {
  enum class Kind : std::uint8_t { unset, none, character, auto_number };
  Kind kind = Kind::unset;
  std::string text;  // the character, or the numbering scheme
  std::uint32_t start = 1;
};

struct Typeface {
  FontClass font_class = FontClass::sans;
  FontFamilyId family = 0;
};

struct ListLevel {
  Bullet bullet;
  std::optional<float> size;
  std::optional<Rgb> color;
  std::optional<Rgb> bullet_color;
  std::optional<float> bullet_size;
  std::optional<float> margin_left;
  std::optional<float> indent;
  std::optional<float> space_before;  // >= 0 points; < 0 minus a fraction of a line
  std::optional<float> space_after;
  std::optional<float> line_spacing;  // > 0 factor; < 0 minus an exact distance
  std::optional<Typeface> typeface;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<std::uint8_t> underline;  // 0 none, 1 single, 2 double
  std::optional<bool> strike;
  std::optional<bool> caps;
  std::optional<std::uint8_t> alignment;  // 0 left, 1 centre, 2 right, 3 justify
  std::optional<bool> right_to_left;      // the paragraph's base direction (rtl)
};

using ListStyle = std::array<ListLevel, 9>;

struct Autofit {
  float font_scale = 1;
  float line_reduction = 0;
};

struct BodyProperties {
  std::optional<float> inset_left;
  std::optional<float> inset_top;
  std::optional<float> inset_right;
  std::optional<float> inset_bottom;
  std::optional<Autofit> autofit;
  std::optional<std::uint8_t> anchor;  // 0 top, 1 centre, 2 bottom
};

struct TextBodyStyle {
  ListStyle levels{};
  BodyProperties body;
};

// Fonts and colours of the slide's theme, for typefaces and colours.
struct ThemeContext {
  const ThemeFonts& fonts;
  const ThemeColors& colors;
};

// A part's tokens by index. The readers below look only at `index` and past
// it, and release the tokens behind the one they stand on.
using Tokens = XmlTokenWindow;

// A colour element whose start tag is at `index`, with the modifiers among
// its next 40 tokens applied.
std::optional<Rgb> read_color_with_modifiers(Tokens& tokens, std::size_t index, const ThemeColors& theme);

void read_paragraph_attrs(std::string_view attrs, ListLevel& level);
void read_run_attrs(std::string_view attrs, ListLevel& level);
// Each reads the children of the element whose start tag precedes `index`
// and returns the index after its end tag (or the end of the list).
std::size_t read_text_paragraph_props(Tokens& tokens, std::size_t index, std::string_view element, ListLevel& level,
                                      const ThemeContext& theme);
std::size_t read_run_children(Tokens& tokens, std::size_t index, std::string_view element, ListLevel& level,
                              const ThemeContext& theme);
std::size_t read_list_style(Tokens& tokens, std::size_t index, std::string_view element, ListStyle& out,
                            const ThemeContext& theme);
// `index` is that of the "a:bodyPr" start tag.
void read_body_properties(Tokens& tokens, std::size_t index, BodyProperties& body);

ListLevel merge_list_level(const ListLevel& base, const ListLevel& over);
TextBodyStyle merge_text_body_style(const TextBodyStyle& base, const TextBodyStyle& over);
TextBodyStyle text_body_style_from_list(const ListStyle& list);

std::string auto_number_label(std::uint32_t number, std::string_view scheme);

}  // namespace kavro::convert
