// The presentation model, from reading to drawing: the slide size and one
// record per visible slide with its background and its shapes (master's,
// then layout's, then the slide's own). Lengths are points, origin at the
// slide's top-left corner, y downward; the model owns everything it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/drawingml/preset_shape.h"
#include "convert/flow/text_run.h"
#include "convert/ooxml/rgb.h"
#include "convert/pdfout/page_builder.h"

namespace kavro::convert {

struct ChartSpec;

struct SlideParagraph {
  std::vector<TextRun> runs;
  std::optional<std::string> bullet;  // character or auto-number label
  std::optional<Rgb> bullet_color;
  float bullet_size = 1;
  float margin_left = 0;
  float indent = 0;  // first line; negative hangs the bullet
  float space_before = 0;
  float space_after = 0;
  float line_spacing = 1;  // > 0 factor of the line height; < 0 minus an exact distance
  float para_size = 18;
  std::uint8_t alignment = 0;         // 0 left, 1 centre, 2 right, 3 justify
  std::optional<bool> right_to_left;  // its base direction, when it gives one
};

struct Box {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

struct TextShape {
  std::string geometry = "rect";
  std::vector<SlideParagraph> paragraphs;
  std::optional<Rgb> fill_color;
  float inset_left = 7.2f;
  float inset_top = 3.6f;
  float inset_right = 7.2f;
  float inset_bottom = 3.6f;
  std::optional<Rgb> line_color;
  float line_width = 0.75f;
  LineStyle line_style;
  ShapeAdjust adjust;
  Box box;
  bool flip_h = false;
  bool flip_v = false;
  float rotation = 0;       // degrees clockwise about the box's centre, text included
  std::uint8_t anchor = 0;  // 0 top, 1 centre, 2 bottom
};

struct ChartShape {
  std::shared_ptr<const ChartSpec> chart;
  Box box;
};

struct PictureShape {
  std::shared_ptr<const DecodedImage> image;
  Box box;
  std::string geometry = "rect";  // the outline the picture is clipped to
  PictureCrop crop;
  bool flip_h = false;
  bool flip_v = false;
  float rotation = 0;  // degrees clockwise about the box's centre
};

struct SlideTableCell {
  std::vector<SlideParagraph> paragraphs;
  std::optional<Rgb> fill_color;
  std::uint64_t grid_span = 1;
  std::uint64_t row_span = 1;
  std::size_t column = 0;  // the first grid column, counting merged continuations
  std::uint8_t anchor = 0;
};

struct SlideTableRow {
  float height = 0;
  std::vector<SlideTableCell> cells;
};

struct SlideTable {
  std::vector<float> column_widths;
  std::vector<SlideTableRow> rows;
  std::optional<Rgb> border_color;
  float x = 0;
  float y = 0;
};

using SlideShape = std::variant<TextShape, ChartShape, PictureShape, SlideTable>;

struct SlideModel {
  std::vector<SlideShape> shapes;
  std::optional<Rgb> background;
};

struct Presentation {
  float slide_width = 720;
  float slide_height = 405;
  std::vector<SlideModel> slides;
};

}  // namespace kavro::convert
