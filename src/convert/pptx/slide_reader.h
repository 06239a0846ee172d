// The shape tree of one slide, layout or master part (and of a SmartArt
// drawing) read in one pass over its tokens into shapes ready to draw: text
// boxes and preset shapes with their text, pictures, tables and charts.
#pragma once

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

struct GroupTransform {
  float scale_x = 1;
  float offset_x = 0;
  float scale_y = 1;
  float offset_y = 0;
};

// Lent by the presentation reader for the slide being read.
struct SlideReadContext {
  const ThemeFonts& theme_fonts;
  const ThemeColors& theme_colors;
  const TemplateStyles& styles;
  std::string_view default_table_style;
  const std::optional<std::string>& layout_text;
  const std::optional<std::string>& master_text;
};

// Never fails: what cannot be read is left out. Template mode (masters and
// layouts) leaves placeholders out; nested is set inside a SmartArt drawing.
std::vector<SlideShape> read_slide(const OoxmlPackage& package, std::string_view text, std::string_view folder,
                                   const Relationships& relationships, const SlideReadContext& context,
                                   GroupTransform transform, bool nested, bool template_mode);

}  // namespace kavro::convert
