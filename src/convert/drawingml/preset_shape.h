// Outlines of DrawingML preset geometries as PDF path operators, shared by
// Word shapes and slide shapes. A small fixed set of names has its own
// outline with fixed proportions; the bent and curved connectors follow
// their adjustment values; every other name is its bounding box.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::convert {

struct PathPoint {
  float x = 0;
  float y = 0;
};

struct PathSegment {
  // 'm' move, 'l' line, 'c' curve (two controls, then the end), 'h' close,
  // 'r' rectangle (corner, then width and height in the second point).
  char op = 'm';
  std::array<PathPoint, 3> points{};
};

struct ShapePath {
  std::string path;    // operators only; the caller adds fill or stroke
  bool closed = true;  // false for lines and connectors
  std::vector<PathSegment> segments;
};

// Adjustment guides "adj" or "adj1" to "adj3" of "a:avLst", in 100000ths;
// unset ones take the preset's default. Only connectors read them.
using ShapeAdjust = std::array<std::optional<float>, 3>;

// One "a:gd" element of "a:avLst": its "name" and "fmla" ("val N").
void read_shape_guide(std::string_view attrs, ShapeAdjust& adjust);

// The box is in page space, y upward: (x, y) is its lower-left corner.
// Names are compared exactly; flips mirror the polygons and lines only.
ShapePath preset_shape_path(std::string_view name, bool flip_h, bool flip_v, float x, float y, float w, float h,
                            const ShapeAdjust& adjust = {});

// An ellipse as four curves, counter-clockwise from centre + axis_x when the
// axes are (rx, 0) and (0, ry); the axes may be turned.
std::vector<PathSegment> ellipse_segments(PathPoint centre, PathPoint axis_x, PathPoint axis_y);

// The segments as content stream operators, two decimals.
std::string path_text(const std::vector<PathSegment>& segments);

}  // namespace kavro::convert
