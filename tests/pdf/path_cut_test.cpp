// The geometry a redaction zone cuts out of a path, checked point by point:
// what a filled region or a stroke keeps is what it filled or inked before,
// less the zone, and nothing of it lies in the zone.
#include "pdf/save/path_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kavro::pdf {
namespace {

PathStep line(double x, double y) { return {false, {}, {}, {x, y}}; }
PathStep curve(double x1, double y1, double x2, double y2, double x3, double y3) {
  return {true, {x1, y1}, {x2, y2}, {x3, y3}};
}

Subpath rect(double x, double y, double w, double h) {
  return {{x, y}, {line(x + w, y), line(x + w, y + h), line(x, y + h)}, true};
}

Convex box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A circle of radius r around (cx, cy), four curves, either way round.
Subpath circle(double cx, double cy, double r, bool clockwise = false) {
  const double k = 0.5523 * r;
  Subpath s{{cx + r, cy}, {}, true};
  if (!clockwise) {
    s.steps = {curve(cx + r, cy + k, cx + k, cy + r, cx, cy + r), curve(cx - k, cy + r, cx - r, cy + k, cx - r, cy),
               curve(cx - r, cy - k, cx - k, cy - r, cx, cy - r), curve(cx + k, cy - r, cx + r, cy - k, cx + r, cy)};
  } else {
    s.steps = {curve(cx + r, cy - k, cx + k, cy - r, cx, cy - r), curve(cx - k, cy - r, cx - r, cy - k, cx - r, cy),
               curve(cx - r, cy + k, cx - k, cy + r, cx, cy + r), curve(cx + k, cy + r, cx + r, cy + k, cx + r, cy)};
  }
  return s;
}

// The subpath followed by many short lines, closed.
std::vector<PathPoint> polygon(const Subpath& s, int pieces = 64) {
  std::vector<PathPoint> out{s.start};
  PathPoint at = s.start;
  for (const PathStep& step : s.steps) {
    if (!step.curve) {
      out.push_back(step.to);
    } else {
      for (int i = 1; i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces, u = 1 - t;
        out.push_back(
            {u * u * u * at.x + 3 * u * u * t * step.c1.x + 3 * u * t * t * step.c2.x + t * t * t * step.to.x,
             u * u * u * at.y + 3 * u * u * t * step.c1.y + 3 * u * t * t * step.c2.y + t * t * t * step.to.y});
      }
    }
    at = step.to;
  }
  return out;
}

int winding(const std::vector<Subpath>& subpaths, PathPoint p) {
  int w = 0;
  for (const Subpath& s : subpaths) {
    const auto poly = polygon(s);
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const PathPoint a = poly[i], b = poly[(i + 1) % poly.size()];
      const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      if (a.y <= p.y && b.y > p.y && side > 0) ++w;
      if (a.y > p.y && b.y <= p.y && side < 0) --w;
    }
  }
  return w;
}

bool filled(const std::vector<Subpath>& subpaths, PathPoint p, bool even_odd) {
  const int w = winding(subpaths, p);
  return even_odd ? (w % 2 != 0) : w != 0;
}

// Whether `p` lies within `margin` of an edge of the subpaths.
bool near_edge(const std::vector<Subpath>& subpaths, PathPoint p, double margin, int pieces = 64) {
  for (const Subpath& s : subpaths) {
    const auto poly = polygon(s, pieces);
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const PathPoint a = poly[i], b = poly[(i + 1) % poly.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
      if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) < margin) return true;
    }
  }
  return false;
}

PathPoint lerp_point(PathPoint a, PathPoint b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

bool in_box(const Convex& b, PathPoint p, double margin = 0) {
  return p.x > b[0].x - margin && p.x < b[2].x + margin && p.y > b[0].y - margin && p.y < b[2].y + margin;
}

// Every point of the subpaths, control points too.
std::vector<PathPoint> points_of(const std::vector<Subpath>& subpaths) {
  std::vector<PathPoint> out;
  for (const Subpath& s : subpaths) {
    out.push_back(s.start);
    for (const PathStep& step : s.steps) {
      if (step.curve) {
        out.push_back(step.c1);
        out.push_back(step.c2);
      }
      out.push_back(step.to);
    }
  }
  return out;
}

TEST(CutRegion, FillsWhatItFilledLessTheZone) {
  struct Case {
    const char* name;
    std::vector<Subpath> subpaths;
    bool even_odd;
    Convex zone;
    std::size_t kept;    // subpaths left as written
    std::size_t curves;  // curves no zone meets, written again as they were
  };
  // A bar and a foot that meet along an edge, as a glyph's outline may.
  const std::vector<Subpath> ell = {rect(350, 300, 8, 60), rect(358, 300, 22, 10)};
  const Case cases[] = {
      {"two rectangles meeting along an edge", ell, false, box(250, 292, 352, 542), 0, 0},
      {"a ring under the even-odd rule", {circle(100, 100, 50), circle(100, 100, 25)}, true, box(0, 80, 90, 120), 0, 4},
      {"a ring under the non-zero rule, its hole the other way round",
       {circle(100, 100, 50), circle(100, 100, 25, true)},
       false,
       box(0, 80, 90, 120),
       0,
       4},
      {"a far glyph stays as written", {rect(0, 0, 10, 10), rect(500, 0, 10, 10)}, false, box(5, -5, 20, 5), 1, 0},
      {"a hole's box meets its outline's: both are cut",
       {rect(0, 0, 100, 100), rect(40, 40, 20, 20), rect(300, 0, 10, 10)},
       true,
       box(-10, -10, 10, 10),
       1,
       0},
      {"a zone beside the region, within its box", {circle(0, 0, 50)}, false, box(40, 40, 60, 60), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = cut_region(c.subpaths, {c.zone}, c.even_odd, 0.01);
    ASSERT_TRUE(cut.has_value());
    std::vector<Subpath> after = cut->added;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < c.subpaths.size(); ++i) {
      if (cut->kept[i]) {
        after.push_back(c.subpaths[i]);
        ++kept;
      }
    }
    EXPECT_EQ(kept, c.kept);
    for (const PathPoint& p : points_of(cut->added)) EXPECT_FALSE(in_box(c.zone, p, -1e-9)) << p.x << "," << p.y;
    // On a grid over the path, away from every edge: filled as before, and
    // not in the zone.
    std::vector<Subpath> edges = c.subpaths;
    edges.push_back({c.zone[0],
                     {line(c.zone[1].x, c.zone[1].y), line(c.zone[2].x, c.zone[2].y), line(c.zone[3].x, c.zone[3].y)},
                     true});
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const PathPoint& p : points_of(c.subpaths)) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    int differ = 0, tried = 0;
    for (double x = x0 - 5; x < x1 + 5; x += (x1 - x0) / 97) {
      for (double y = y0 - 5; y < y1 + 5; y += (y1 - y0) / 89) {
        if (near_edge(edges, {x, y}, 0.1)) continue;
        ++tried;
        const bool before = filled(c.subpaths, {x, y}, c.even_odd) && !in_box(c.zone, {x, y});
        if (before != filled(after, {x, y}, c.even_odd)) ++differ;
      }
    }
    EXPECT_GT(tried, 5000);
    // Curves that no zone meets come back whole, either way round.
    std::size_t curves = 0;
    for (const Subpath& original : c.subpaths) {
      PathPoint at = original.start;
      for (const PathStep& step : original.steps) {
        for (const Subpath& added : cut->added) {
          PathPoint from = added.start;
          for (const PathStep& again : added.steps) {
            const auto same = [](PathPoint a, PathPoint b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
            const bool ahead =
                same(from, at) && same(again.c1, step.c1) && same(again.c2, step.c2) && same(again.to, step.to);
            const bool back =
                same(from, step.to) && same(again.c1, step.c2) && same(again.c2, step.c1) && same(again.to, at);
            if (step.curve && again.curve && (ahead || back)) ++curves;
            from = again.to;
          }
        }
        at = step.to;
      }
    }
    EXPECT_EQ(curves, c.curves);
    EXPECT_EQ(differ, 0);
  }
}

// Where a stroke's pieces go, sampled: every point of the stroke farther
// than its reach from the zone is on a piece, and no piece comes nearer.
TEST(CutStroke, KeepsWhatInksOutsideTheZone) {
  Subpath signature{{100, 510}, {}, false};
  for (int i = 1; i <= 130; ++i) {
    const double t = i / 130.0;
    signature.steps.push_back(line(100 + 400 * t, 500 + 30 * std::sin(t * 25) + 10 * std::cos(t * 7)));
  }
  const Subpath outline{{400, 450}, {line(400, 550), line(300, 550), line(300, 450)}, true};
  struct Case {
    const char* name;
    Subpath path;
    bool join_ends;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"a polyline crossing the zone", signature, true, 2},
      {"a curve crossing it", {{200, 400}, {curve(300, 600, 400, 300, 500, 500)}, false}, true, 2},
      {"a closed outline: one piece through its start", outline, true, 1},
      {"a dashed closed outline: its start parts it too", outline, false, 2},
  };
  const Convex zone = box(250, 292, 350, 542);
  const double reach = 0.75, tolerance = 0.01;
  const Convex inked = widened(zone, reach + 2 * tolerance);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = cut_stroke(c.path, {inked}, tolerance, c.join_ends);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), c.pieces);
    std::vector<Subpath> pieces;
    for (const StrokePiece& piece : *cut) pieces.push_back(piece.path);
    const auto sampled = [](const std::vector<Subpath>& paths) {
      std::vector<PathPoint> out;
      for (const Subpath& s : paths) {
        auto poly = polygon(s, 256);
        if (s.closed) poly.push_back(s.start);
        for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
          for (int k = 0; k < 20; ++k) out.push_back(lerp_point(poly[i], poly[i + 1], k / 20.0));
        }
      }
      return out;
    };
    const auto after = sampled(pieces);
    for (const PathPoint& p : after) ASSERT_FALSE(in_box(zone, p, reach)) << p.x << "," << p.y;
    for (const PathPoint& p : points_of(pieces)) EXPECT_FALSE(in_box(zone, p, reach));
    std::size_t missing = 0;
    for (const PathPoint& p : sampled({c.path})) {
      if (in_box(zone, p, reach + 0.1)) continue;
      if (!near_edge(pieces, p, 0.02, 256)) ++missing;
    }
    EXPECT_EQ(missing, 0u);
    // Each piece starts as far along as it lies: its dashes stay in place.
    const auto whole = sampled({c.path});
    for (const StrokePiece& piece : *cut) {
      double along = 0, best = 1e9, at_best = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0) along += std::hypot(whole[i].x - whole[i - 1].x, whole[i].y - whole[i - 1].y);
        const double d = std::hypot(whole[i].x - piece.path.start.x, whole[i].y - piece.path.start.y);
        if (d < best) best = d, at_best = along;
      }
      EXPECT_NEAR(piece.from, at_best, 3.0);
    }
  }
  // A subpath no zone meets is the caller's; a lone point under one goes.
  EXPECT_FALSE(cut_stroke(rect(0, 0, 10, 10), {inked}, tolerance, true).has_value());
  EXPECT_EQ(cut_stroke({{300, 400}, {}, true}, {inked}, tolerance, true)->size(), 0u);
}

TEST(StrokeReach, CapsAndMiters) {
  const Subpath corner{{0, 0}, {line(10, 0), line(10, 10)}, false};        // a right angle
  const Subpath sharp{{0, 0}, {line(10, 0), line(0, 1)}, false};           // a very sharp one
  EXPECT_DOUBLE_EQ(stroke_reach(corner, {2, 0, 1, 10}), 1);                // round join
  EXPECT_NEAR(stroke_reach(corner, {2, 0, 0, 10}), std::sqrt(2.0), 1e-9);  // miter of a right angle
  EXPECT_NEAR(stroke_reach(corner, {2, 2, 2, 10}), std::sqrt(2.0), 1e-9);  // square cap
  EXPECT_DOUBLE_EQ(stroke_reach(sharp, {2, 0, 0, 10}), 1);                 // past the limit: beveled
  EXPECT_GT(stroke_reach(sharp, {2, 0, 0, 100}), 10);                      // within it: a long miter
}

}  // namespace
}  // namespace kavro::pdf
