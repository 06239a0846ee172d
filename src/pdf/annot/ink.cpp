/*
 * Lays out pen strokes and signatures as stroked paths, and keeps the same points for the InkList.
 * Both layouts check their whole input first and return nothing if it is unusable, then map
 * y-downward input into page space while writing the content. A pen item is one stroke with
 * positions in points; a signature is several strokes whose positions are fractions of its box.
 */
#include "pdf/annot/ink.h"

#include <algorithm>
#include <cmath>

namespace kavro::pdf {
namespace {

constexpr Rgb kPenColor{0.9F, 0.2F, 0.16F};
constexpr float kMaxPenWidth = 40;
// Pressure widens a segment up to 1.65 times the pen width; the Rect leaves
// room for that.
constexpr float kPressureAllowance = 1.7F;

struct Bounds {
  // Starts inside out, so the first point added sets all four edges. Without a point, grown would
  // give an infinite box.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  void add(float x, float y) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  BoxF grown(float by) const { return {min_x - by, min_y - by, max_x + by, max_y + by}; }
};

// One level per point, all finite, or the whole stroke is drawn at an even width. Clamping would
// not remove a NaN.
bool uses_pressure(const ipc::ann::Pen& pen) {
  return pen.pressure.size() == pen.pts.size() &&
         std::all_of(pen.pressure.begin(), pen.pressure.end(), [](float p) { return std::isfinite(p); });
}

}  // namespace

float pen_width(float width) {
  if (!std::isfinite(width) || !(width > 0)) return 2;
  return std::min(width, kMaxPenWidth);
}

std::optional<InkDrawing> lay_out_pen(const ipc::ann::Pen& pen, float ox, float top) {
  if (pen.pts.size() < 2 || pen.pts.size() > kMaxPenPoints) return std::nullopt;
  for (const auto& p : pen.pts) {
    if (!valid_position(p[0]) || !valid_position(p[1])) return std::nullopt;
  }
  InkDrawing out;
  out.color = parse_hex_color(pen.color, kPenColor);
  out.width = pen_width(pen.width);
  out.opacity = pen_opacity(pen.opacity);
  const float w = out.width;

  std::vector<float> points;
  points.reserve(pen.pts.size() * 2);
  Bounds bounds;
  for (const auto& p : pen.pts) {
    const float x = ox + p[0];
    const float y = top - p[1];
    points.push_back(x);
    points.push_back(y);
    bounds.add(x, y);
  }

  Content c;
  c.reserve(pen.pts.size() * 40 + 64);
  // Round caps and joins: under pressure the segments are separate paths, and the caps cover the
  // seams between them.
  c.color(out.color).raw("RG 1 J 1 j ");
  const bool pressure = uses_pressure(pen);
  if (pressure) {
    std::vector<float> level(pen.pressure.size());
    std::transform(pen.pressure.begin(), pen.pressure.end(), level.begin(),
                   [](float p) { return std::clamp(p, 0.0F, 1.0F); });
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
      // The mean pressure times 1.3, plus 0.35: pressure 0 gives 0.35 times the pen width, 0.5
      // gives exactly the pen width, 1 gives 1.65 times.
      const double segment = ((double{level[i]} + double{level[i + 1]}) * 1.3 * 0.5 + 0.35) * double{w};
      c.num(static_cast<float>(segment)).raw("w ");
      c.nums({points[2 * i], points[2 * i + 1]}).raw("m ");
      c.nums({points[2 * i + 2], points[2 * i + 3]}).raw("l S ");
    }
  } else {
    c.num(w).raw("w ").nums({points[0], points[1]}).raw("m ");
    for (std::size_t i = 2; i < points.size(); i += 2) c.nums({points[i], points[i + 1]}).raw("l ");
    c.raw("S");
  }
  out.content = c.take();
  // Half the line width would cover the stroke itself, so this leaves a margin around it.
  out.rect = bounds.grown(pressure ? kPressureAllowance * w : w);
  // Moved only now, since the content above is written from these points.
  out.ink_list.push_back(std::move(points));
  return out;
}

std::optional<InkDrawing> lay_out_signature(const ipc::ann::Sg& sg, float ox, float top) {
  if (!valid_box(sg.x, sg.y, sg.w, sg.h)) return std::nullopt;
  std::size_t total = 0;
  for (const auto& stroke : sg.strokes) {
    // Counts points of strokes that are skipped later as well.
    total += stroke.size();
    for (const auto& p : stroke) {
      if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
    }
  }
  if (total > kMaxSignaturePoints) return std::nullopt;

  InkDrawing out;
  out.color = {0.05F, 0.1F, 0.45F};
  out.width = 1.6F;
  Content c;
  // Repeats out.color and out.width as literal text; a change to one needs the other.
  c.raw("0.05 0.1 0.45 RG 1.6 w 1 J 1 j ");
  const float left = ox + sg.x;
  const float upper = top - sg.y;
  for (const auto& stroke : sg.strokes) {
    // A single point makes no line, so a signature of dots alone ends up dropped.
    if (stroke.size() < 2) continue;
    std::vector<float> placed;
    placed.reserve(stroke.size() * 2);
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      // Clamping keeps points inside the box. With left 100 and w 200, a fraction of 0.5 gives
      // 200, and 1.2 gives 300.
      const float x = left + std::clamp(stroke[i][0], 0.0F, 1.0F) * sg.w;
      const float y = upper - std::clamp(stroke[i][1], 0.0F, 1.0F) * sg.h;
      placed.push_back(x);
      placed.push_back(y);
      c.fixed2(x).fixed2(y).raw(i == 0 ? "m " : "l ");
    }
    c.raw("S ");
    out.ink_list.push_back(std::move(placed));
  }
  if (out.ink_list.empty()) return std::nullopt;
  out.content = c.take();
  // Half the 1.6 line width is 0.8, so 1 point on each side holds strokes along the edge.
  out.rect = {left - 1, upper - sg.h - 1, left + sg.w + 1, upper + 1};
  return out;
}

}  // namespace kavro::pdf
