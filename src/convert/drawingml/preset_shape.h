// Outlines of DrawingML preset geometries as PDF path operators, shared by
// Word shapes and slide shapes. A small fixed set of names has its own
// outline with fixed proportions; every other name is its bounding box.
#pragma once

#include <string>
#include <string_view>

namespace kavro::convert {

struct ShapePath {
  std::string path;    // operators only; the caller adds fill or stroke
  bool closed = true;  // false for lines and connectors
};

// The box is in page space, y upward: (x, y) is its lower-left corner.
// Names are compared exactly; flips mirror the polygons and lines only.
ShapePath preset_shape_path(std::string_view name, bool flip_h, bool flip_v, float x, float y, float w, float h);

}  // namespace kavro::convert
