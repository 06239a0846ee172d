// How a DrawingML outline is stroked beyond its colour and width: its dash
// pattern, its cap and the line ends (arrowheads) of an open path. Shared by
// slide shapes and Word shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/drawingml/preset_shape.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

enum class LineEndKind : std::uint8_t { none, triangle, stealth, diamond, oval, arrow };

struct LineEnd {
  LineEndKind kind = LineEndKind::none;
  float width = 3;  // multiples of the line width: "sm" 2, "med" 3, "lg" 5
  float length = 3;
};

struct LineStyle {
  std::vector<float> dash;          // on, off, ... in multiples of the line width; empty is solid
  std::optional<std::uint8_t> cap;  // PDF cap style: 0 flat, 1 round, 2 square
  LineEnd head;                     // at the path's first point
  LineEnd tail;                     // at its last point
};

// The "cap" attribute of "a:ln".
void read_line_attrs(std::string_view attrs, LineStyle& style);
// One element inside "a:ln": "a:prstDash", "a:custDash" and its "a:ds",
// "a:headEnd", "a:tailEnd"; any other name is passed over.
void read_line_child(std::string_view name, std::string_view attrs, LineStyle& style);

// Stroke operators for `shape` in the stroke colour, width and join already
// set: the dash pattern scoped to this stroke, the path with "S" (shortened
// under pointed ends), then the line ends filled or stroked in `color`.
// A solid line without ends is the path and " S" alone.
std::string stroke_outline(const ShapePath& shape, const LineStyle& style, float width, const Rgb& color);

}  // namespace kavro::convert
