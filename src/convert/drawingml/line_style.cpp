#include "convert/drawingml/line_style.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "convert/ooxml/xml.h"
#include "pdf/fixed_number.h"

namespace kavro::convert {
namespace {

// Custom dash values are 100000ths of the line width.
constexpr float kDashUnit = 100000;
constexpr float kMaxDashFactor = 100;
// A custom pattern longer than this is cut; more tells nothing on a page.
constexpr std::size_t kMaxDashEntries = 16;
// Hairlines keep patterns and arrowheads that can be seen.
constexpr float kMinDashScale = 0.5f;
constexpr float kMinEndScale = 1;
// Shorter than this, two points give no direction.
constexpr float kMinDirection = 1e-3f;

struct PresetDash {
  std::string_view name;
  std::vector<float> pattern;
};

const std::vector<float>* preset_dash(std::string_view name) {
  static const PresetDash kDashes[] = {
      {"solid", {}},
      {"dot", {1, 3}},
      {"dash", {4, 3}},
      {"lgDash", {8, 3}},
      {"dashDot", {4, 3, 1, 3}},
      {"lgDashDot", {8, 3, 1, 3}},
      {"lgDashDotDot", {8, 3, 1, 3, 1, 3}},
      {"sysDash", {3, 1}},
      {"sysDot", {1, 1}},
      {"sysDashDot", {3, 1, 1, 1}},
      {"sysDashDotDot", {3, 1, 1, 1, 1, 1}},
  };
  for (const PresetDash& dash : kDashes)
    if (dash.name == name) return &dash.pattern;
  return nullptr;
}

float end_size(std::optional<std::string_view> value) {
  if (value == "sm") return 2;
  if (value == "lg") return 5;
  return 3;
}

LineEnd read_line_end(std::string_view attrs) {
  const std::string_view type = xml_attr(attrs, "type").value_or("none");
  LineEnd end;
  end.kind = type == "triangle"  ? LineEndKind::triangle
             : type == "stealth" ? LineEndKind::stealth
             : type == "diamond" ? LineEndKind::diamond
             : type == "oval"    ? LineEndKind::oval
             : type == "arrow"   ? LineEndKind::arrow
                                 : LineEndKind::none;
  end.width = end_size(xml_attr(attrs, "w"));
  end.length = end_size(xml_attr(attrs, "len"));
  return end;
}

float dash_value(std::string_view attrs, std::string_view name) {
  const auto value = parse_number(xml_attr(attrs, name));
  if (!value) return 0;
  return std::clamp(static_cast<float>(*value / kDashUnit), 0.0f, kMaxDashFactor);
}

PathPoint operator+(PathPoint a, PathPoint b) { return {a.x + b.x, a.y + b.y}; }
PathPoint operator-(PathPoint a, PathPoint b) { return {a.x - b.x, a.y - b.y}; }
PathPoint operator*(PathPoint a, float k) { return {a.x * k, a.y * k}; }
float distance(PathPoint a, PathPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

PathPoint& end_point(PathSegment& segment) { return segment.points[segment.op == 'c' ? 2 : 0]; }

// The tip of a line end and the nearest point before it along the path,
// which gives the direction the line arrives from.
struct EndPose {
  PathPoint* tip;
  PathPoint from;
};

std::optional<EndPose> head_pose(std::vector<PathSegment>& segments) {
  if (segments.size() < 2 || segments[0].op != 'm') return std::nullopt;
  PathPoint& tip = segments[0].points[0];
  const PathSegment& next = segments[1];
  const std::size_t count = next.op == 'c' ? 3 : next.op == 'l' ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i)
    if (distance(next.points[i], tip) > kMinDirection) return EndPose{&tip, next.points[i]};
  return std::nullopt;
}

std::optional<EndPose> tail_pose(std::vector<PathSegment>& segments) {
  if (segments.size() < 2) return std::nullopt;
  PathSegment& last = segments.back();
  if (last.op != 'l' && last.op != 'c') return std::nullopt;
  PathPoint& tip = end_point(last);
  std::vector<PathPoint> before;
  if (last.op == 'c') before = {last.points[1], last.points[0]};
  before.push_back(end_point(segments[segments.size() - 2]));
  for (const PathPoint& p : before)
    if (distance(p, tip) > kMinDirection) return EndPose{&tip, p};
  return std::nullopt;
}

// Draws one line end at the pose's tip and pulls the tip back under a
// pointed head so the stroke's own end does not show past it.
std::string draw_line_end(const LineEnd& end, const EndPose& pose, float width, const Rgb& color) {
  const float scale = std::max(width, kMinEndScale);
  const float length = end.length * scale;
  const float half = end.width * scale / 2;
  const PathPoint tip = *pose.tip;
  const float span = distance(tip, pose.from);
  const PathPoint d = (tip - pose.from) * (1 / span);
  const PathPoint n{-d.y, d.x};
  const PathPoint base = tip - d * length;
  std::vector<PathSegment> head;
  const auto polygon = [&](std::initializer_list<PathPoint> points) {
    for (const PathPoint& p : points) head.push_back({head.empty() ? 'm' : 'l', {p}});
  };
  switch (end.kind) {
    case LineEndKind::triangle:
      polygon({tip, base + n * half, base - n * half});
      break;
    case LineEndKind::stealth:
      polygon({tip, base + n * half, tip - d * (length / 2), base - n * half});
      break;
    case LineEndKind::diamond:
      polygon({tip + d * (length / 2), tip + n * half, tip - d * (length / 2), tip - n * half});
      break;
    case LineEndKind::oval:
      head = ellipse_segments(tip, d * (length / 2), n * half);
      break;
    case LineEndKind::arrow:
      polygon({base + n * half, tip, base - n * half});
      return " q [] 0 d 1 J 1 j " + path_text(head) + " S Q";
    case LineEndKind::none:
      return {};
  }
  if (head.back().op != 'h') head.push_back({'h', {}});
  if ((end.kind == LineEndKind::triangle || end.kind == LineEndKind::stealth) && span > length / 2)
    *pose.tip = tip - d * (length / 2);
  return " q " + pdf::fixed_number(color.r, 3) + " " + pdf::fixed_number(color.g, 3) + " " +
         pdf::fixed_number(color.b, 3) + " rg " + path_text(head) + " f Q";
}

std::string dash_operators(const LineStyle& style, float width) {
  if (std::none_of(style.dash.begin(), style.dash.end(), [](float v) { return v > 0; })) return {};
  const float scale = std::max(width, kMinDashScale);
  std::string out = "[";
  for (std::size_t i = 0; i < style.dash.size(); ++i) {
    if (i > 0) out += ' ';
    out += pdf::shortest_number(style.dash[i] * scale);
  }
  out += "] 0 d " + std::to_string(style.cap.value_or(0)) + " J ";
  return out;
}

}  // namespace

void read_line_attrs(std::string_view attrs, LineStyle& style) {
  const auto cap = xml_attr(attrs, "cap");
  if (cap == "rnd") {
    style.cap = 1;
  } else if (cap == "sq") {
    style.cap = 2;
  } else if (cap == "flat") {
    style.cap = 0;
  }
}

void read_line_child(std::string_view name, std::string_view attrs, LineStyle& style) {
  if (name == "a:prstDash") {
    const auto* pattern = preset_dash(xml_attr(attrs, "val").value_or("solid"));
    style.dash = pattern ? *pattern : std::vector<float>{};
  } else if (name == "a:custDash") {
    style.dash.clear();
  } else if (name == "a:ds") {
    if (style.dash.size() + 2 > kMaxDashEntries) return;
    style.dash.push_back(dash_value(attrs, "d"));
    style.dash.push_back(dash_value(attrs, "sp"));
  } else if (name == "a:headEnd") {
    style.head = read_line_end(attrs);
  } else if (name == "a:tailEnd") {
    style.tail = read_line_end(attrs);
  }
}

std::string stroke_outline(const ShapePath& shape, const LineStyle& style, float width, const Rgb& color) {
  const std::string dash = dash_operators(style, width);
  const bool ends = !shape.closed && (style.head.kind != LineEndKind::none || style.tail.kind != LineEndKind::none);
  if (!ends) return dash.empty() ? shape.path + " S" : "q " + dash + shape.path + " S Q";
  std::vector<PathSegment> segments = shape.segments;
  std::string heads;
  if (const auto pose = head_pose(segments)) heads += draw_line_end(style.head, *pose, width, color);
  if (const auto pose = tail_pose(segments)) heads += draw_line_end(style.tail, *pose, width, color);
  const std::string path = path_text(segments);
  return (dash.empty() ? path + " S" : "q " + dash + path + " S Q") + heads;
}

}  // namespace kavro::convert
