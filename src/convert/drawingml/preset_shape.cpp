#include "convert/drawingml/preset_shape.h"

#include <array>
#include <cmath>
#include <span>

#include "pdf/fixed_number.h"

namespace kavro::convert {
namespace {

struct Point {
  float fx;
  float fy;  // upward from the bottom edge
};

struct Polygon {
  std::array<std::string_view, 2> names;
  std::span<const Point> points;
};

// Fractions of the box; the pentagon and star are inscribed regular figures.
constexpr Point kTriangle[] = {{0, 0}, {1, 0}, {0.5f, 1}};
constexpr Point kRtTriangle[] = {{0, 0}, {1, 0}, {0, 1}};
constexpr Point kDiamond[] = {{0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}};
constexpr Point kParallelogram[] = {{0, 0}, {0.75f, 0}, {1, 1}, {0.25f, 1}};
constexpr Point kTrapezoid[] = {{0, 0}, {1, 0}, {0.75f, 1}, {0.25f, 1}};
constexpr Point kPentagon[] = {
    {0.49999997f, 1}, {0.024472f, 0.654508f}, {0.206107f, 0.095491f}, {0.793893f, 0.095492f}, {0.975528f, 0.654509f}};
constexpr Point kHomePlate[] = {{0, 0}, {0.8f, 0}, {1, 0.5f}, {0.8f, 1}, {0, 1}};
constexpr Point kHexagon[] = {{0.25f, 0}, {0.75f, 0}, {1, 0.5f}, {0.75f, 1}, {0.25f, 1}, {0, 0.5f}};
constexpr Point kChevron[] = {{0, 0}, {0.8f, 0}, {1, 0.5f}, {0.8f, 1}, {0, 1}, {0.2f, 0.5f}};
constexpr Point kOctagon[] = {{0.29f, 0}, {0.71f, 0}, {1, 0.29f}, {1, 0.71f},
                              {0.71f, 1}, {0.29f, 1}, {0, 0.71f}, {0, 0.29f}};
constexpr Point kStar5[] = {
    {0.49999997f, 1}, {0.382443f, 0.661803f}, {0.024472f, 0.654508f}, {0.309789f, 0.438197f}, {0.206107f, 0.095491f},
    {0.5f, 0.3f},     {0.793893f, 0.095492f}, {0.690211f, 0.438197f}, {0.975528f, 0.654509f}, {0.617557f, 0.661803f}};
constexpr Point kRightArrow[] = {{0, 0.25f}, {0.6f, 0.25f}, {0.6f, 0}, {1, 0.5f}, {0.6f, 1}, {0.6f, 0.75f}, {0, 0.75f}};
constexpr Point kLeftArrow[] = {{1, 0.25f}, {0.4f, 0.25f}, {0.4f, 0}, {0, 0.5f}, {0.4f, 1}, {0.4f, 0.75f}, {1, 0.75f}};
constexpr Point kUpArrow[] = {{0.25f, 0}, {0.25f, 0.6f}, {0, 0.6f}, {0.5f, 1}, {1, 0.6f}, {0.75f, 0.6f}, {0.75f, 0}};
constexpr Point kDownArrow[] = {{0.25f, 1}, {0.25f, 0.4f}, {0, 0.4f}, {0.5f, 0}, {1, 0.4f}, {0.75f, 0.4f}, {0.75f, 1}};
constexpr Point kPlus[] = {{0.35f, 0}, {0.65f, 0}, {0.65f, 0.35f}, {1, 0.35f}, {1, 0.65f}, {0.65f, 0.65f},
                           {0.65f, 1}, {0.35f, 1}, {0.35f, 0.65f}, {0, 0.65f}, {0, 0.35f}, {0.35f, 0.35f}};

constexpr Polygon kPolygons[] = {
    {{"triangle", "flowChartExtract"}, kTriangle},
    {{"rtTriangle", ""}, kRtTriangle},
    {{"diamond", "flowChartDecision"}, kDiamond},
    {{"parallelogram", "flowChartInputOutput"}, kParallelogram},
    {{"trapezoid", ""}, kTrapezoid},
    {{"pentagon", ""}, kPentagon},
    {{"homePlate", ""}, kHomePlate},
    {{"hexagon", ""}, kHexagon},
    {{"chevron", ""}, kChevron},
    {{"octagon", ""}, kOctagon},
    {{"star5", ""}, kStar5},
    {{"rightArrow", ""}, kRightArrow},
    {{"leftArrow", ""}, kLeftArrow},
    {{"upArrow", ""}, kUpArrow},
    {{"downArrow", ""}, kDownArrow},
    {{"plus", "mathPlus"}, kPlus},
};

// Magic constant of a quarter circle drawn as one cubic curve.
constexpr float kKappa = 0.5522848f;

class PathText {
 public:
  void op(std::initializer_list<float> numbers, std::string_view name) {
    if (!text_.empty()) text_ += ' ';
    for (float n : numbers) {
      text_ += pdf::fixed_number(n, 2);
      text_ += ' ';
    }
    text_ += name;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

bool is_line_family(std::string_view name) {
  return name.starts_with("line") || name.starts_with("straightConnector") || name.starts_with("bentConnector") ||
         name.starts_with("curvedConnector");
}

const Polygon* find_polygon(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const Polygon& p : kPolygons)
    if (p.names[0] == name || p.names[1] == name) return &p;
  return nullptr;
}

std::string ellipse_path(float x, float y, float w, float h) {
  const float rx = w * 0.5f, ry = h * 0.5f, cx = x + rx, cy = y + ry;
  const float kx = kKappa * rx, ky = kKappa * ry;
  PathText t;
  t.op({cx + rx, cy}, "m");
  t.op({cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}, "c");
  t.op({cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}, "c");
  t.op({cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}, "c");
  t.op({cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}, "c");
  t.op({}, "h");
  return t.take();
}

std::string round_rect_path(float x, float y, float w, float h) {
  const float r = 0.1667f * (std::isnan(h) ? w : std::min(w, h));
  const float q = r * 0.44771522f;
  const float right = x + w, top = y + h;
  PathText t;
  t.op({x + r, y}, "m");
  t.op({right - r, y}, "l");
  t.op({right - q, y, right, y + q, right, y + r}, "c");
  t.op({right, top - r}, "l");
  t.op({right, top - q, right - q, top, right - r, top}, "c");
  t.op({x + r, top}, "l");
  t.op({x + q, top, x, top - q, x, top - r}, "c");
  t.op({x, y + r}, "l");
  t.op({x, y + q, x + q, y, x + r, y}, "c");
  t.op({}, "h");
  return t.take();
}

}  // namespace

ShapePath preset_shape_path(std::string_view name, bool flip_h, bool flip_v, float x, float y, float w, float h) {
  PathText t;
  if (is_line_family(name)) {
    const float x1 = flip_h ? x + w : x;
    const float x2 = flip_h ? x : x + w;
    const float y1 = flip_v ? y : y + h;
    const float y2 = flip_v ? y + h : y;
    t.op({x1, y1}, "m");
    t.op({x2, y2}, "l");
    return {t.take(), false};
  }
  if (const Polygon* polygon = find_polygon(name)) {
    bool first = true;
    for (const Point& p : polygon->points) {
      const float fx = flip_h ? 1 - p.fx : p.fx;
      const float fy = flip_v ? 1 - p.fy : p.fy;
      t.op({x + fx * w, y + fy * h}, first ? "m" : "l");
      first = false;
    }
    t.op({}, "h");
    return {t.take(), true};
  }
  if (name == "ellipse" || name == "flowChartConnector") return {ellipse_path(x, y, w, h), true};
  if (name == "roundRect" || name == "flowChartAlternateProcess") return {round_rect_path(x, y, w, h), true};
  t.op({x, y, w, h}, "re");
  return {t.take(), true};
}

}  // namespace kavro::convert
