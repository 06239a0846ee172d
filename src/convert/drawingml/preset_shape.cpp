/*
 * Turns a preset shape name and a box into path segments and the matching operator text.
 * preset_shape_path() has outline_segments() choose the outline, then path_text() writes out those
 * same segments, so the two results agree. A name is tried as a line or connector first, then in
 * the polygon table, then as an ellipse or rounded rectangle, and whatever is left becomes a plain
 * rectangle. Connectors go through BoxFrame, which measures heights from the top, whereas polygons
 * store them from the bottom. Guides must be read into the ShapeAdjust beforehand, or connectors
 * bend at their defaults.
 */
#include "convert/drawingml/preset_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "convert/ooxml/xml.h"
#include "pdf/fixed_number.h"

namespace kavro::convert {
namespace {

// Fractions of the box, scaled in outline_segments(): (0.5, 1) in a box at (10, 20) sized 100 by
// 50 lands at (60, 70).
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
// The tips are the pentagon's five corners with a notch between neighbours; this alternating order
// is what draws a star, so points can't be regrouped.
constexpr Point kStar5[] = {
    {0.49999997f, 1}, {0.382443f, 0.661803f}, {0.024472f, 0.654508f}, {0.309789f, 0.438197f}, {0.206107f, 0.095491f},
    {0.5f, 0.3f},     {0.793893f, 0.095492f}, {0.690211f, 0.438197f}, {0.975528f, 0.654509f}, {0.617557f, 0.661803f}};
constexpr Point kRightArrow[] = {{0, 0.25f}, {0.6f, 0.25f}, {0.6f, 0}, {1, 0.5f}, {0.6f, 1}, {0.6f, 0.75f}, {0, 0.75f}};
constexpr Point kLeftArrow[] = {{1, 0.25f}, {0.4f, 0.25f}, {0.4f, 0}, {0, 0.5f}, {0.4f, 1}, {0.4f, 0.75f}, {1, 0.75f}};
constexpr Point kUpArrow[] = {{0.25f, 0}, {0.25f, 0.6f}, {0, 0.6f}, {0.5f, 1}, {1, 0.6f}, {0.75f, 0.6f}, {0.75f, 0}};
constexpr Point kDownArrow[] = {{0.25f, 1}, {0.25f, 0.4f}, {0, 0.4f}, {0.5f, 0}, {1, 0.4f}, {0.75f, 0.4f}, {0.75f, 1}};
constexpr Point kPlus[] = {{0.35f, 0}, {0.65f, 0}, {0.65f, 0.35f}, {1, 0.35f}, {1, 0.65f}, {0.65f, 0.65f},
                           {0.65f, 1}, {0.35f, 1}, {0.35f, 0.65f}, {0, 0.65f}, {0, 0.35f}, {0.35f, 0.35f}};

// A polygon is added with a point list and an entry here, as long as its name lacks the prefixes
// in is_line_family(), which is tested earlier and would win.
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
// Adjustment values are 100000ths of the box; connectors default to halves.
constexpr float kAdjustUnit = 100000;
constexpr float kDefaultAdjust = 0.5f;

// Collects segments in drawing order. A path has to begin with move(), and take() comes last
// because it moves the segments out of the builder.
class PathBuilder {
 public:
  void move(float x, float y) { add('m', {{{x, y}}}); }
  void line(float x, float y) { add('l', {{{x, y}}}); }
  void curve(PathPoint c1, PathPoint c2, PathPoint end) { add('c', {c1, c2, end}); }
  void close() { add('h', {}); }
  std::vector<PathSegment> take() { return std::move(segments_); }

 private:
  // Points an operator doesn't use stay zero; path_text() reads only as many as the operator
  // needs.
  void add(char op, std::array<PathPoint, 3> points) { segments_.push_back({op, points}); }
  std::vector<PathSegment> segments_;
};

// Points of a connector are fractions of its box measured down from the top,
// as the presets define them; flips mirror them within the box.
class BoxFrame {
 public:
  BoxFrame(bool flip_h, bool flip_v, float x, float y, float w, float h)
      : flip_h_(flip_h), flip_v_(flip_v), x_(x), y_(y), w_(w), h_(h) {}
  // Flips are applied to the fractions before the height is turned upward. In a box at (10, 20)
  // sized 100 by 50, (0, 0) gives (10, 70) and (1, 1) gives (110, 20); with flip_h, (0, 0) gives
  // (110, 70).
  PathPoint at(float fx, float fy_down) const {
    const float fx2 = flip_h_ ? 1 - fx : fx;
    const float fy2 = flip_v_ ? 1 - fy_down : fy_down;
    return {x_ + fx2 * w_, y_ + (1 - fy2) * h_};
  }

 private:
  bool flip_h_, flip_v_;
  float x_, y_, w_, h_;
};

// A guide of 25000 becomes 0.25 and an unset one 0.5. Nothing is clamped, so -20000 gives -0.2 and
// the bend lies outside the box.
float adjust_or_default(const ShapeAdjust& adjust, std::size_t index) {
  return adjust[index] ? *adjust[index] / kAdjustUnit : kDefaultAdjust;
}

// Matches by prefix, so a connector name without its own route still counts as an open line and is
// drawn as a straight diagonal.
bool is_line_family(std::string_view name) {
  return name.starts_with("line") || name.starts_with("straightConnector") || name.starts_with("bentConnector") ||
         name.starts_with("curvedConnector");
}

const Polygon* find_polygon(std::string_view name) {
  // A shape without a name skips the table and ends as the plain rectangle in outline_segments().
  if (name.empty()) return nullptr;
  for (const Polygon& p : kPolygons)
    if (p.names[0] == name || p.names[1] == name) return &p;
  return nullptr;
}

// Elbows at the adjusted fractions: right along the top, down, and so on,
// ending at the lower-right corner.
std::optional<std::vector<PathSegment>> bent_connector(std::string_view name, const BoxFrame& box,
                                                       const ShapeAdjust& adjust) {
  std::vector<PathPoint> points;
  // The first and third guides are horizontal fractions, the second a vertical one measured down
  // from the top.
  const float a1 = adjust_or_default(adjust, 0);
  const float a2 = adjust_or_default(adjust, 1);
  const float a3 = adjust_or_default(adjust, 2);
  if (name == "bentConnector2") {
    points = {box.at(0, 0), box.at(1, 0), box.at(1, 1)};
  } else if (name == "bentConnector3") {
    // With no guide set this runs along the top to the middle, straight down, then along the
    // bottom to the right corner.
    points = {box.at(0, 0), box.at(a1, 0), box.at(a1, 1), box.at(1, 1)};
  } else if (name == "bentConnector4") {
    points = {box.at(0, 0), box.at(a1, 0), box.at(a1, a2), box.at(1, a2), box.at(1, 1)};
  } else if (name == "bentConnector5") {
    points = {box.at(0, 0), box.at(a1, 0), box.at(a1, a2), box.at(a3, a2), box.at(a3, 1), box.at(1, 1)};
  } else {
    // No result tells outline_segments() to try the curved connectors next, then the straight
    // line.
    return std::nullopt;
  }
  PathBuilder b;
  b.move(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) b.line(points[i].x, points[i].y);
  return b.take();
}

// The heights the four- and five-part curves pass through, from the one of
// their middle stretch.
struct CurveRows {
  float y1, y2, y3, y4, y5;
};

// Halves the stretches above and below the middle row. A middle of 0.5 gives 0.25, 0.125, 0.375,
// 0.5 and 0.75: y1 and y5 are where curves meet, y2 and y3 are control heights around y1.
CurveRows curve_rows(float y4) {
  const float y1 = y4 / 2;
  return {y1, y1 / 2, (y1 + y4) / 2, y4, (1 + y4) / 2};
}

// Cubic curves through the same adjusted fractions as the bent connectors.
std::optional<std::vector<PathSegment>> curved_connector(std::string_view name, const BoxFrame& box,
                                                         const ShapeAdjust& adjust) {
  PathBuilder b;
  const PathPoint start = box.at(0, 0);
  b.move(start.x, start.y);
  const auto c = [&](float x1, float y1, float x2, float y2, float x3, float y3) {
    b.curve(box.at(x1, y1), box.at(x2, y2), box.at(x3, y3));
  };
  if (name == "curvedConnector2") {
    c(0.5f, 0, 1, 0.5f, 1, 1);
  } else if (name == "curvedConnector3") {
    const float x2 = adjust_or_default(adjust, 0);
    const float x1 = x2 / 2;
    const float x3 = (1 + x2) / 2;
    // Both curves meet at (x2, 0.5) with their neighbouring controls at the same x, so the joint
    // is vertical and has no kink. A guide of 25000 gives x1 = 0.125, x2 = 0.25 and x3 = 0.625.
    c(x1, 0, x2, 0.25f, x2, 0.5f);
    c(x2, 0.75f, x3, 1, 1, 1);
  } else if (name == "curvedConnector4") {
    const float x2 = adjust_or_default(adjust, 0);
    const float x1 = x2 / 2;
    const float x3 = (1 + x2) / 2;
    const float x4 = (x2 + x3) / 2;
    const float x5 = (x3 + 1) / 2;
    const auto [y1, y2, y3, y4, y5] = curve_rows(adjust_or_default(adjust, 1));
    c(x1, 0, x2, y2, x2, y1);
    c(x2, y3, x4, y4, x3, y4);
    c(x5, y4, 1, y5, 1, 1);
  } else if (name == "curvedConnector5") {
    const float x3 = adjust_or_default(adjust, 0);
    const float x6 = adjust_or_default(adjust, 2);
    // The middle curve end lies halfway between the two adjusted columns. Guides of 20000 and
    // 80000 give x3 = 0.2, x6 = 0.8 and x1 = 0.5, with controls x4 = 0.35 and x5 = 0.65 on either
    // side.
    const float x1 = (x3 + x6) / 2;
    const float x2 = x3 / 2;
    const float x4 = (x3 + x1) / 2;
    const float x5 = (x6 + x1) / 2;
    const float x7 = (x6 + 1) / 2;
    const auto [y1, y2, y3, y4, y5] = curve_rows(adjust_or_default(adjust, 1));
    const float y6 = (y5 + y4) / 2;
    const float y7 = (y5 + 1) / 2;
    c(x2, 0, x3, y2, x3, y1);
    c(x3, y3, x4, y4, x1, y4);
    c(x5, y4, x6, y6, x6, y5);
    c(x6, y7, x7, 1, 1, 1);
  } else {
    return std::nullopt;
  }
  return b.take();
}

std::vector<PathSegment> round_rect_path(float x, float y, float w, float h) {
  const float r = 0.1667f * (std::isnan(h) ? w : std::min(w, h));
  // Control points are measured from the corner, so this factor is 1 - kKappa. For a box of 100 by
  // 60, r is about 10 and q about 4.48, leaving a handle of about 5.52 from the arc's end.
  const float q = r * 0.44771522f;
  const float right = x + w, top = y + h;
  PathBuilder b;
  b.move(x + r, y);
  b.line(right - r, y);
  b.curve({right - q, y}, {right, y + q}, {right, y + r});
  b.line(right, top - r);
  b.curve({right, top - q}, {right - q, top}, {right - r, top});
  b.line(x + r, top);
  b.curve({x + q, top}, {x, top - q}, {x, top - r});
  b.line(x, y + r);
  b.curve({x, y + q}, {x + q, y}, {x + r, y});
  b.close();
  return b.take();
}

// Sets `closed` as well as returning the segments. Flips reach only connectors, lines and
// polygons; the remaining outlines are symmetric and look the same mirrored.
std::vector<PathSegment> outline_segments(std::string_view name, bool flip_h, bool flip_v, float x, float y, float w,
                                          float h, const ShapeAdjust& adjust, bool& closed) {
  closed = true;
  if (is_line_family(name)) {
    closed = false;
    const BoxFrame box(flip_h, flip_v, x, y, w, h);
    if (auto bent = bent_connector(name, box, adjust)) return std::move(*bent);
    if (auto curved = curved_connector(name, box, adjust)) return std::move(*curved);
    PathBuilder b;
    const PathPoint from = box.at(0, 0);
    const PathPoint to = box.at(1, 1);
    b.move(from.x, from.y);
    b.line(to.x, to.y);
    return b.take();
  }
  if (const Polygon* polygon = find_polygon(name)) {
    PathBuilder b;
    bool first = true;
    for (const Point& p : polygon->points) {
      const float fx = flip_h ? 1 - p.fx : p.fx;
      const float fy = flip_v ? 1 - p.fy : p.fy;
      if (first) {
        b.move(x + fx * w, y + fy * h);
      } else {
        b.line(x + fx * w, y + fy * h);
      }
      first = false;
    }
    b.close();
    return b.take();
  }
  if (name == "ellipse" || name == "flowChartConnector") {
    const float rx = w * 0.5f, ry = h * 0.5f;
    return ellipse_segments({x + rx, y + ry}, {rx, 0}, {0, ry});
  }
  if (name == "roundRect" || name == "flowChartAlternateProcess") return round_rect_path(x, y, w, h);
  // The second point holds width and height, not a corner, so code that walks segments must treat
  // 'r' apart from the other operators.
  return {PathSegment{'r', {{{x, y}, {w, h}}}}};
}

}  // namespace

// Stores the raw number for adjust_or_default() to scale: "adj1" with "val 25000" puts 25000 in
// slot 0. "adj" and "adj1" share that slot, so the later one wins.
void read_shape_guide(std::string_view attrs, ShapeAdjust& adjust) {
  const std::string_view name = xml_attr(attrs, "name").value_or("");
  std::size_t index = 0;
  if (name == "adj" || name == "adj1") {
    index = 0;
  } else if (name == "adj2") {
    index = 1;
  } else if (name == "adj3") {
    index = 2;
  } else {
    return;
  }
  std::string_view formula = xml_attr(attrs, "fmla").value_or("");
  // Any other formula leaves the slot as it was, so an unset guide keeps its default.
  if (!formula.starts_with("val ")) return;
  formula.remove_prefix(4);
  if (const auto value = parse_number(formula)) adjust[index] = static_cast<float>(*value);
}

// Works on a unit circle whose coordinates are mapped through the two axes, which is why turned
// axes need no special case.
std::vector<PathSegment> ellipse_segments(PathPoint centre, PathPoint axis_x, PathPoint axis_y) {
  const auto at = [&](float u, float v) {
    return PathPoint{centre.x + u * axis_x.x + v * axis_y.x, centre.y + u * axis_x.y + v * axis_y.y};
  };
  const float k = kKappa;
  PathBuilder b;
  const PathPoint start = at(1, 0);
  b.move(start.x, start.y);
  b.curve(at(1, k), at(k, 1), at(0, 1));
  b.curve(at(-k, 1), at(-1, k), at(-1, 0));
  b.curve(at(-1, -k), at(-k, -1), at(0, -1));
  b.curve(at(k, -1), at(1, -k), at(1, 0));
  b.close();
  return b.take();
}

// Spaces separate segments but none trails the last operator, so callers add their own before
// appending more, as picture_operators() does with " W n ".
std::string path_text(const std::vector<PathSegment>& segments) {
  std::string text;
  const auto number = [&](float n) {
    text += pdf::fixed_number(n, 2);
    text += ' ';
  };
  for (const PathSegment& s : segments) {
    if (!text.empty()) text += ' ';
    if (s.op == 'l' || s.op == 'm') {
      number(s.points[0].x);
      number(s.points[0].y);
      text += s.op;
    } else if (s.op == 'c') {
      for (const PathPoint& p : s.points) {
        number(p.x);
        number(p.y);
      }
      text += 'c';
    } else if (s.op == 'r') {
      for (std::size_t i = 0; i < 2; ++i) {
        number(s.points[i].x);
        number(s.points[i].y);
      }
      text += "re";
    } else {
      // Any operator not handled above is written as a close, so a new kind of segment needs its
      // own branch here.
      text += 'h';
    }
  }
  return text;
}

ShapePath preset_shape_path(std::string_view name, bool flip_h, bool flip_v, float x, float y, float w, float h,
                            const ShapeAdjust& adjust) {
  ShapePath out;
  out.segments = outline_segments(name, flip_h, flip_v, x, y, w, h, adjust, out.closed);
  out.path = path_text(out.segments);
  return out;
}

}  // namespace kavro::convert
