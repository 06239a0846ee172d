#include "pdf/annot/shape.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "pdf/annot/ink.h"

namespace kavro::pdf {
namespace {

constexpr Rgb kOutlineColor{0.9F, 0.2F, 0.16F};
constexpr Rgb kFillColor{1, 1, 1};
constexpr float kMaxOutline = 40;
constexpr float kKappa = 0.5522848F;

using Vertex = std::array<float, 2>;  // u right, v down, both 0..1 of the box

constexpr Vertex kTriangle[] = {{0.5F, 0}, {1, 1}, {0, 1}};
constexpr Vertex kDiamond[] = {{0.5F, 0}, {1, 0.5F}, {0.5F, 1}, {0, 0.5F}};
// Outer and inner points alternating clockwise from the top:
// u = 0.5 + r sin t, v = 0.525 - 1.05 r cos t, t = k 36°, r = 0.5 or 0.19.
constexpr Vertex kStar[] = {{0.49999997F, 0.000000024214387F}, {0.6116792F, 0.36360112F}, {0.97552824F, 0.3627661F},
                            {0.6807007F, 0.5866489F},          {0.7938926F, 0.94973385F}, {0.5F, 0.72449994F},
                            {0.20610741F, 0.94973385F},        {0.31929925F, 0.5866488F}, {0.02447173F, 0.3627661F},
                            {0.38832077F, 0.3636012F}};

struct Box {
  float min_x, min_y, max_x, max_y, dx, dy;
};

float outline_width(float width) {
  if (width == 0) return 0;
  if (!std::isfinite(width) || width < 0) return 2;
  return std::min(width, kMaxOutline);
}

std::vector<float> dash_values(std::string_view dash, float line_width) {
  const float m = std::max(line_width, 1.0F);
  if (dash == "dot") return {0, 2.5F * m};
  if (dash == "dash") return {4 * m, 3 * m};
  if (dash == "dashdot") return {5 * m, 2.5F * m, 0, 2.5F * m};
  return {};
}

std::string dash_text(const std::vector<float>& values) {
  if (values.empty()) return {};
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ' ';
    text += number_text(values[i]);
  }
  return text + "] 0 d ";
}

std::string ellipse_path(const Box& b) {
  const float rx = b.dx / 2;
  const float ry = b.dy / 2;
  const float cx = b.min_x + rx;
  const float cy = b.min_y + ry;
  const float kx = kKappa * rx;
  const float ky = kKappa * ry;
  Content c;
  c.nums({cx + rx, cy}).raw("m ");
  c.nums({cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}).raw("c ");
  c.nums({cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}).raw("c ");
  c.nums({cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}).raw("c ");
  c.nums({cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}).raw("c h");
  return c.take();
}

std::vector<float> place(std::span<const Vertex> unit, const Box& b) {
  std::vector<float> out;
  for (const auto& [u, v] : unit) {
    out.push_back(b.min_x + u * b.dx);
    out.push_back(b.max_y - v * b.dy);
  }
  return out;
}

std::string polygon_path(const std::vector<float>& points) {
  Content c;
  c.nums({points[0], points[1]}).raw("m ");
  for (std::size_t i = 2; i < points.size(); i += 2) c.nums({points[i], points[i + 1]}).raw("l ");
  c.raw("h");
  return c.take();
}

int capped_ceil(float value, int cap) { return static_cast<int>(std::min(std::ceil(value), static_cast<float>(cap))); }

// The hatch lines or dots and their painting operator; empty for no hatch.
std::string hatch(std::string_view kind, const Box& b) {
  const float g = std::max((b.dx + b.dy) / 400, 6.0F);
  Content c;
  if (kind == "dots") {
    // Dots are capped per row and column more tightly than lines, so their
    // spacing grows sooner: at least 1/100 of each side, so that the dots
    // still reach across the whole shape.
    const float gd = std::max({g, b.dx / kMaxHatchDots, b.dy / kMaxHatchDots});
    const int columns = capped_ceil(b.dx / gd, kMaxHatchDots);
    const int rows = capped_ceil(b.dy / gd, kMaxHatchDots);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        c.nums({b.min_x + (static_cast<float>(i) + 0.5F) * gd - 0.6F,
                b.min_y + (static_cast<float>(j) + 0.5F) * gd - 0.6F})
            .raw("1.2 1.2 re ");
      }
    }
    return c.raw("f").take();
  }
  if (kind == "vertical") {
    const int n = capped_ceil(b.dx / g, kMaxHatchLines);
    for (int i = 0; i < n; ++i) {
      const float x = b.min_x + (static_cast<float>(i) + 0.5F) * g;
      c.nums({x, b.min_y}).raw("m ").nums({x, b.max_y}).raw("l ");
    }
    return c.raw("S").take();
  }
  if (kind == "horizontal") {
    const int n = capped_ceil(b.dy / g, kMaxHatchLines);
    for (int i = 0; i < n; ++i) {
      const float y = b.min_y + (static_cast<float>(i) + 0.5F) * g;
      c.nums({b.min_x, y}).raw("m ").nums({b.max_x, y}).raw("l ");
    }
    return c.raw("S").take();
  }
  if (kind == "diagonal" || kind == "cross") {
    const float p = 1.4F * g;
    const int n = capped_ceil((b.dx + b.dy) / p, kMaxHatchLines);
    for (int i = 0; i < n; ++i) {
      const float a = b.min_x - b.dy + static_cast<float>(i) * p;
      c.nums({a, b.min_y}).raw("m ").nums({a + b.dy, b.max_y}).raw("l ");
    }
    if (kind == "cross") {
      for (int i = 0; i < n; ++i) {
        const float a = b.min_x - b.dy + static_cast<float>(i) * p;
        c.nums({a, b.max_y}).raw("m ").nums({a + b.dy, b.min_y}).raw("l ");
      }
    }
    return c.raw("S").take();
  }
  return {};
}

// A line, or an arrow with its head at the end; none without a stroke to
// draw it.
std::optional<ShapeDrawing> line_drawing(ShapeDrawing out, bool arrow, float x1, float y1, float x2, float y2,
                                         const Box& b) {
  const float lw = out.line_width;
  if (!out.stroke || !(lw > 0)) return std::nullopt;
  out.subtype = "Line";
  out.arrow = arrow;
  out.line = {x1, y1, x2, y2};
  Content c;
  c.color(*out.stroke).raw("RG ");
  c.color(*out.stroke).raw("rg ").num(lw).raw("w 1 J 1 j ").raw(dash_text(out.dash));
  c.nums({x1, y1}).raw("m ").nums({x2, y2}).raw("l S [] 0 d ");
  if (out.arrow) {
    const float vx = x2 - x1;
    const float vy = y2 - y1;
    const float length = std::max(std::hypot(vx, vy), 0.001F);
    const float ux = vx / length;
    const float uy = vy / length;
    const float head = std::max(4 * lw, 8.0F);
    c.nums({x2 - ux * head + uy * head / 2, y2 - uy * head - ux * head / 2}).raw("m ");
    c.nums({x2, y2}).raw("l ");
    c.nums({x2 - ux * head - uy * head / 2, y2 - uy * head + ux * head / 2}).raw("l S ");
  }
  out.content = c.take();
  const float grow = 8 + lw;
  out.rect = {b.min_x - grow, b.min_y - grow, b.max_x + grow, b.max_y + grow};
  return out;
}

// An ellipse, polygon or rectangle, filled, hatched and outlined; none when
// nothing of it would show.
std::optional<ShapeDrawing> closed_drawing(ShapeDrawing out, const ipc::ann::Sh& sh, const Box& b) {
  const float lw = out.line_width;
  std::string path;
  bool hatch_allowed = true;
  if (sh.shape == "ellipse") {
    out.subtype = "Circle";
    path = ellipse_path(b);
  } else if (sh.shape == "star" || sh.shape == "diamond" || sh.shape == "triangle") {
    out.subtype = "Polygon";
    out.vertices = sh.shape == "star"      ? place(kStar, b)
                   : sh.shape == "diamond" ? place(kDiamond, b)
                                           : place(kTriangle, b);
    path = polygon_path(out.vertices);
  } else {
    out.subtype = "Square";
    hatch_allowed = sh.shape == "rect";
    path = Content().nums({b.min_x, b.min_y, b.dx, b.dy}).raw("re").take();
  }

  const std::string hatching = hatch_allowed && b.dx > 0 && b.dy > 0 ? hatch(sh.hatch, b) : std::string();
  if (!out.fill && hatching.empty() && !(out.stroke && lw > 0)) return std::nullopt;

  Content c;
  if (out.fill) c.color(*out.fill).raw("rg ").raw(path).raw(" f ");
  if (!hatching.empty()) {
    const Rgb ink = out.stroke.value_or(Rgb{0, 0, 0});
    c.raw("q ").raw(path).raw(" W n ");
    c.color(ink).raw("RG ");
    c.color(ink).raw("rg ").raw("0.6 w ").raw(hatching).raw(" Q ");
  }
  if (out.stroke) {
    c.color(*out.stroke).raw("RG ").num(lw).raw("w 1 J 1 j ").raw(dash_text(out.dash));
    if (lw > 0) c.raw(path).raw(" S");
  }
  out.content = c.take();
  out.rect = {b.min_x - lw, b.min_y - lw, b.max_x + lw, b.max_y + lw};
  return out;
}

}  // namespace

std::optional<ShapeDrawing> lay_out_shape(const ipc::ann::Sh& sh, float ox, float top) {
  if (!valid_position(sh.x) || !valid_position(sh.y) || !valid_position(sh.w) || !valid_position(sh.h)) {
    return std::nullopt;
  }
  if (!(std::fabs(sh.w) > 1 || std::fabs(sh.h) > 1)) return std::nullopt;

  const float x1 = ox + sh.x;
  const float y1 = top - sh.y;
  const float x2 = x1 + sh.w;
  const float y2 = y1 - sh.h;
  Box b{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), 0, 0};
  b.dx = b.max_x - b.min_x;
  b.dy = b.max_y - b.min_y;

  ShapeDrawing out;
  out.line_width = outline_width(sh.width);
  out.opacity = pen_opacity(sh.opacity);
  if (!sh.stroke.empty()) out.stroke = parse_hex_color(sh.stroke, kOutlineColor);
  if (!sh.fill.empty()) out.fill = parse_hex_color(sh.fill, kFillColor);
  out.dash = dash_values(sh.dash, out.line_width);

  if (sh.shape == "line" || sh.shape == "arrow")
    return line_drawing(std::move(out), sh.shape == "arrow", x1, y1, x2, y2, b);
  return closed_drawing(std::move(out), sh, b);
}

}  // namespace kavro::pdf
