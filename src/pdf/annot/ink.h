// Pen strokes (with or without pressure) and drawn signatures: the appearance
// content, the Rect and the InkList of an Ink annotation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/ann.h"
#include "pdf/annot/content.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxPenPoints = 200000;
inline constexpr std::size_t kMaxSignaturePoints = 20000;

struct InkDrawing {
  std::string content;
  BoxF rect{};
  std::vector<std::vector<float>> ink_list;  // X Y pairs in page space, one list per stroke
  Rgb color;
  float width = 0;    // the border width, without the pressure allowance
  float opacity = 1;  // below 1 only when translucent
};

// Nothing when the item is dropped.
std::optional<InkDrawing> lay_out_pen(const ipc::ann::Pen& pen, float ox, float top);
std::optional<InkDrawing> lay_out_signature(const ipc::ann::Sg& signature, float ox, float top);

// A finite width above 0, at most 40; anything else 2.
float pen_width(float width);
// Strictly between 0 and 1, else 1 (opaque); shapes follow the same rule.
inline float pen_opacity(float opacity) { return opacity > 0 && opacity < 1 ? opacity : 1; }

}  // namespace kavro::pdf
