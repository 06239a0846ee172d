// Shapes dragged out as a box: rectangles, ellipses, polygons (star, diamond,
// triangle), lines and arrows, with outline, fill, dash and hatch patterns.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ipc/ann.h"
#include "pdf/annot/content.h"

namespace kavro::pdf {

// Hatching stays bounded however large the shape: lines per direction and
// dots per row and per column.
inline constexpr int kMaxHatchLines = 400;
inline constexpr int kMaxHatchDots = 100;

struct ShapeDrawing {
  std::string subtype;  // Square, Circle, Polygon or Line
  std::string content;  // in page space
  BoxF rect{};
  float line_width = 0;
  std::optional<Rgb> stroke;
  std::optional<Rgb> fill;
  std::vector<float> dash;      // empty when solid
  std::vector<float> vertices;  // Polygon: X Y pairs
  std::array<float, 4> line{};  // Line: X1 Y1 X2 Y2
  bool arrow = false;
  float opacity = 1;
};

// Nothing when the item is dropped (invalid, or nothing would be painted).
std::optional<ShapeDrawing> lay_out_shape(const ipc::ann::Sh& shape, float ox, float top);

}  // namespace kavro::pdf
