// The shape tree of one slide, layout or master part (and of a SmartArt
// drawing) read in one pass over its tokens into shapes ready to draw: text
// boxes and preset shapes with their text, pictures, tables and charts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/ooxml/package.h"
#include "convert/pptx/slide_model.h"
#include "convert/pptx/template_style.h"

namespace kavro::convert {

// Picture limits of one reading: per part, per call, per picture.
inline constexpr std::uint64_t kMaxSlidePictureBytes = 20ull << 20;
inline constexpr std::uint64_t kMaxSlidePicturesBytes = 100ull << 20;

// How a group's child space lands on the slide (y downward): a point (x, y)
// maps to (xx x + xy y + offset_x, yx x + yy y + offset_y); sizes scale by
// scale_x and scale_y; a shape inside turns `rotation` degrees clockwise more
// and is mirrored by the flips. The identity is the slide itself.
struct GroupTransform {
  float xx = 1;
  float yx = 0;
  float xy = 0;
  float yy = 1;
  float offset_x = 0;
  float offset_y = 0;
  float scale_x = 1;
  float scale_y = 1;
  float rotation = 0;
  bool flip_h = false;
  bool flip_v = false;
};

// Lent by the presentation reader for the slide being read.
struct SlideReadContext {
  const ThemeFonts& theme_fonts;
  const ThemeColors& theme_colors;
  const TemplateStyles& styles;
  std::string_view default_table_style;
  const std::optional<std::string>& layout_text;
  const std::optional<std::string>& master_text;
  // What a slide-number field shows on this slide; none keeps the field's text.
  std::optional<std::uint64_t> slide_number;
};

// Never fails: what cannot be read is left out. Template mode (masters and
// layouts) leaves placeholders out; nested is set inside a SmartArt drawing.
std::vector<SlideShape> read_slide(const OoxmlPackage& package, std::string_view text, std::string_view folder,
                                   const Relationships& relationships, const SlideReadContext& context,
                                   GroupTransform transform, bool nested, bool template_mode);

}  // namespace kavro::convert
