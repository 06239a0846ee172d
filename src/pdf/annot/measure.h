// Measurements drawn by the user (distance, perimeter, area, angle): the
// measured path, its label on a white plate, and the annotation's geometry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/ann.h"
#include "pdf/annot/content.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxMeasurePoints = 500;
inline constexpr std::size_t kMaxLabelChars = 60;

struct MeasureDrawing {
  std::string subtype;        // Line, PolyLine or Polygon
  std::string intent;         // empty for none
  std::vector<float> points;  // X Y pairs in page space (L for a Line, else Vertices)
  std::string content;        // in page space
  BoxF rect{};                // also the form's BBox
  std::string label;          // cleaned
  Rgb color;
};

std::optional<MeasureDrawing> lay_out_measure(const ipc::ann::Me& measure, float ox, float top);

// Width in points of `label` in 9-point Helvetica.
float label_width(std::string_view label);

}  // namespace kavro::pdf
