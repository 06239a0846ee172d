#include "pdf/annot/measure.h"

#include <algorithm>
#include <cmath>

#include "fonts/standard_widths.h"
#include "fonts/winansi.h"

namespace kavro::pdf {
namespace {

constexpr Rgb kMeasureColor{0.9F, 0.2F, 0.16F};
constexpr float kLabelSize = 9;
constexpr float kMargin = 6;

struct Kind {
  std::string_view name;
  std::size_t min_points;
  std::size_t max_points;
  std::string_view subtype;
  std::string_view intent;
  std::string_view path_end;
};

constexpr Kind kKinds[] = {
    {"dist", 2, 2, "Line", "LineDimension", "S "},
    {"perim", 2, kMaxMeasurePoints, "PolyLine", "PolyLineDimension", "S "},
    {"area", 3, kMaxMeasurePoints, "Polygon", "PolygonDimension", "h S "},
    {"angle", 3, 3, "PolyLine", "", "S "},
};

// A tick across the line at (x, y), 4 points to each side.
void tick(Content& c, float x, float y, float nx, float ny) {
  c.nums({x - nx, y - ny}).raw("m ").nums({x + nx, y + ny}).raw("l S ");
}

}  // namespace

float label_width(std::string_view label) {
  unsigned total = 0;
  for (const char byte : fonts::to_winansi(label)) total += fonts::kHelvetica[static_cast<unsigned char>(byte)];
  return static_cast<float>(total) * kLabelSize / 1000;
}

std::optional<MeasureDrawing> lay_out_measure(const ipc::ann::Me& me, float ox, float top) {
  const auto kind =
      std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.name == me.kind; });
  if (kind == std::end(kKinds) || me.pts.size() < kind->min_points || me.pts.size() > kind->max_points) {
    return std::nullopt;
  }
  for (const auto& p : me.pts) {
    if (!valid_position(p[0]) || !valid_position(p[1])) return std::nullopt;
  }
  if (!valid_position(me.lx) || !valid_position(me.ly)) return std::nullopt;

  MeasureDrawing out;
  out.subtype = kind->subtype;
  out.intent = kind->intent;
  out.color = parse_hex_color(me.color, kMeasureColor);
  out.label = printable_prefix(me.label, kMaxLabelChars);
  for (const auto& p : me.pts) {
    out.points.push_back(ox + p[0]);
    out.points.push_back(top - p[1]);
  }
  const std::vector<float>& pts = out.points;

  Content c;
  c.color(out.color).raw("RG 1.2 w 1 J 1 j ").nums({pts[0], pts[1]}).raw("m ");
  for (std::size_t i = 2; i < pts.size(); i += 2) c.nums({pts[i], pts[i + 1]}).raw("l ");
  c.raw(kind->path_end);
  if (me.kind == "dist") {
    const float vx = pts[2] - pts[0];
    const float vy = pts[3] - pts[1];
    const float length = std::max(std::hypot(vx, vy), 0.001F);
    const float nx = -4 * (vy / length);
    const float ny = 4 * (vx / length);
    tick(c, pts[0], pts[1], nx, ny);
    tick(c, pts[2], pts[3], nx, ny);
  }
  const float xl = ox + me.lx;
  const float yl = top - me.ly;
  const float wl = label_width(out.label);
  if (!out.label.empty()) {
    c.raw("1 1 1 rg ").nums({xl - 2, yl - 12, wl + 4}).raw("13 re f BT /Hv 9 Tf ");
    c.color(out.color).raw("rg ").nums({xl, yl - 9}).raw("Td (");
    c.raw(fonts::escape_literal_string(out.label)).raw(") Tj ET");
  }
  out.content = c.take();

  // The plate counts even without a label.
  BoxF box{xl - 2, yl - 12, xl + wl + 2, yl + 1};
  for (std::size_t i = 0; i < pts.size(); i += 2) {
    box = {std::min(box[0], pts[i]), std::min(box[1], pts[i + 1]), std::max(box[2], pts[i]),
           std::max(box[3], pts[i + 1])};
  }
  out.rect = {box[0] - kMargin, box[1] - kMargin, box[2] + kMargin, box[3] + kMargin};
  return out;
}

}  // namespace kavro::pdf
