#include "pdf/save/path_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <polyclipping/clipper.hpp>
#include <unordered_map>

#include "pdf/fixed_number.h"
#include "pdf/limits.h"

namespace kavro::pdf {
namespace {

// A curve is followed by at most so many straight pieces; one far from
// every zone, whose length alone counts (for the dashes after it), by this
// many.
constexpr int kMaxCurvePieces = 1000;
constexpr int kFarCurvePieces = 16;

// Rounds of taking the subpaths whose boxes meet those a zone cuts.
constexpr int kMaxGroupRounds = 32;

// Miters of a widened region longer than this many times its reach are
// squared off: a region drawn through a strong shear has sharp corners.
constexpr double kMaxRegionMiter = 4;

PathPoint operator+(PathPoint a, PathPoint b) { return {a.x + b.x, a.y + b.y}; }
PathPoint operator-(PathPoint a, PathPoint b) { return {a.x - b.x, a.y - b.y}; }
PathPoint operator*(double k, PathPoint a) { return {k * a.x, k * a.y}; }
double cross(PathPoint a, PathPoint b) { return a.x * b.y - a.y * b.x; }
double dot(PathPoint a, PathPoint b) { return a.x * b.x + a.y * b.y; }
double length(PathPoint a) { return std::hypot(a.x, a.y); }
PathPoint lerp(PathPoint a, PathPoint b, double t) { return a + t * (b - a); }

struct Box {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;

  void add(PathPoint p) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  void add(const Box& b) {
    x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
  }
  bool meets(const Box& b) const { return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1; }
  bool empty() const { return !(x0 <= x1 && y0 <= y1); }
};

Box box_of(const Convex& region) {
  Box b;
  for (const PathPoint& p : region) b.add(p);
  return b;
}

// The box of a step's points (its curve lies within them), from `from`.
Box box_of(PathPoint from, const PathStep& step) {
  Box b;
  b.add(from);
  b.add(step.to);
  if (step.curve) {
    b.add(step.c1);
    b.add(step.c2);
  }
  return b;
}

Box box_of(const Subpath& subpath) {
  Box b;
  b.add(subpath.start);
  PathPoint at = subpath.start;
  for (const PathStep& step : subpath.steps) {
    b.add(box_of(at, step));
    at = step.to;
  }
  return b;
}

double signed_area(const Convex& region) {
  double area = 0;
  for (std::size_t i = 0; i < region.size(); ++i) area += cross(region[i], region[(i + 1) % region.size()]);
  return area / 2;
}

// Counter-clockwise.
Convex counter_clockwise(Convex region) {
  if (signed_area(region) < 0) std::reverse(region.begin(), region.end());
  return region;
}

// Whether the convex region (counter-clockwise) and the box share a point:
// no axis of either parts them.
bool meets(const Convex& region, const Box& box) {
  if (!box_of(region).meets(box)) return false;
  const PathPoint corners[] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
  for (std::size_t i = 0; i < region.size(); ++i) {
    const PathPoint a = region[i], edge = region[(i + 1) % region.size()] - a;
    if (std::all_of(std::begin(corners), std::end(corners), [&](PathPoint c) { return cross(edge, c - a) < 0; })) {
      return false;
    }
  }
  return true;
}

bool inside(const Convex& region, PathPoint p) {
  for (std::size_t i = 0; i < region.size(); ++i) {
    const PathPoint a = region[i];
    if (cross(region[(i + 1) % region.size()] - a, p - a) < 0) return false;
  }
  return true;
}

// The part u of [0, 1] where a + u (b - a) lies in the region
// (counter-clockwise); lo > hi when none.
std::pair<double, double> inside_part(const Convex& region, PathPoint a, PathPoint b) {
  double lo = 0, hi = 1;
  const PathPoint d = b - a;
  for (std::size_t i = 0; i < region.size() && lo <= hi; ++i) {
    const PathPoint p = region[i], edge = region[(i + 1) % region.size()] - p;
    const double at = cross(edge, a - p), rate = cross(edge, d);
    if (rate == 0) {
      if (at < 0) return {1, 0};
    } else if (rate > 0) {
      lo = std::max(lo, -at / rate);
    } else {
      hi = std::min(hi, -at / rate);
    }
  }
  return {lo, hi};
}

PathPoint curve_at(PathPoint p0, const PathStep& c, double t) {
  const double s = 1 - t;
  return s * s * s * p0 + 3 * s * s * t * c.c1 + 3 * s * t * t * c.c2 + t * t * t * c.to;
}

// The part of the curve from `p0` between t0 and t1, and where it starts.
std::pair<PathPoint, PathStep> curve_part(PathPoint p0, const PathStep& c, double t0, double t1) {
  // Split at t1, keep the first part; split that at t0 / t1, keep the second.
  const auto split_first = [](PathPoint a, PathPoint b, PathPoint d, PathPoint e, double t) {
    const PathPoint ab = lerp(a, b, t), bd = lerp(b, d, t), de = lerp(d, e, t);
    const PathPoint abd = lerp(ab, bd, t), bde = lerp(bd, de, t);
    return std::array<PathPoint, 4>{a, ab, abd, lerp(abd, bde, t)};
  };
  const auto first = split_first(p0, c.c1, c.c2, c.to, t1);
  if (t0 <= 0) return {p0, PathStep{true, first[1], first[2], first[3]}};
  const double u = t1 > 0 ? t0 / t1 : 0;
  const PathPoint a = first[0], b = first[1], d = first[2], e = first[3];
  const PathPoint ab = lerp(a, b, u), bd = lerp(b, d, u), de = lerp(d, e, u);
  const PathPoint abd = lerp(ab, bd, u), bde = lerp(bd, de, u);
  return {lerp(abd, bde, u), PathStep{true, bde, de, e}};
}

// Pieces a curve from `p0` is followed by within `tolerance`.
int curve_pieces(PathPoint p0, const PathStep& c, double tolerance) {
  const double bend = std::max(length(p0 - 2 * c.c1 + c.c2), length(c.c1 - 2 * c.c2 + c.to));
  const double pieces = std::ceil(std::sqrt(0.75 * bend / tolerance));
  if (!(pieces >= 1)) return 1;
  return static_cast<int>(std::min(pieces, static_cast<double>(kMaxCurvePieces)));
}

// The direction a step leaves from `from` and the one it arrives in; zero
// for a step that goes nowhere.
std::pair<PathPoint, PathPoint> directions(PathPoint from, const PathStep& step) {
  if (!step.curve) return {step.to - from, step.to - from};
  PathPoint out = step.c1 - from, in = step.to - step.c2;
  if (length(out) == 0) out = step.c2 - from;
  if (length(out) == 0) out = step.to - from;
  if (length(in) == 0) in = step.to - step.c1;
  if (length(in) == 0) in = step.to - from;
  return {out, in};
}

// The steps of a subpath with its closing line, if it has one to draw.
std::vector<PathStep> drawn_steps(const Subpath& subpath) {
  std::vector<PathStep> steps = subpath.steps;
  const PathPoint end = steps.empty() ? subpath.start : steps.back().to;
  if (subpath.closed && !steps.empty() && (end.x != subpath.start.x || end.y != subpath.start.y)) {
    steps.push_back(PathStep{false, {}, {}, subpath.start});
  }
  return steps;
}

// A place along a subpath: a step and a parameter on it.
struct Place {
  std::size_t step = 0;
  double t = 0;
};

struct Run {
  Place from, to;
  double start = 0;  // its length along the subpath before it
};

// The steps of `steps` (from `start`) between two places.
Subpath part_of(PathPoint start, const std::vector<PathStep>& steps, const Place& from, const Place& to) {
  std::vector<PathPoint> starts(steps.size());
  PathPoint at = start;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    starts[k] = at;
    at = steps[k].to;
  }
  const auto sub = [&](std::size_t k, double t0, double t1) -> std::pair<PathPoint, PathStep> {
    const PathStep& step = steps[k];
    if (t0 <= 0 && t1 >= 1) return {starts[k], step};
    if (step.curve) return curve_part(starts[k], step, t0, t1);
    return {lerp(starts[k], step.to, t0), PathStep{false, {}, {}, lerp(starts[k], step.to, t1)}};
  };
  Subpath out;
  for (std::size_t k = from.step; k <= to.step && k < steps.size(); ++k) {
    const double t0 = k == from.step ? from.t : 0, t1 = k == to.step ? to.t : 1;
    if (t1 <= t0 && !(k == from.step && k == to.step)) continue;
    auto [begin, step] = sub(k, t0, t1);
    if (k == from.step) out.start = begin;
    if (t1 > t0) out.steps.push_back(step);
  }
  return out;
}

// ---- Region arithmetic, in whole numbers.

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Coordinates are scaled to whole numbers this large at most, where the
// polygon library's arithmetic stays within 64 bits.
constexpr double kMaxScaled = 1 << 29;

// Page coordinates as whole numbers, and back.
struct Scale {
  double ox = 0, oy = 0, k = 1;
  IntPoint to(PathPoint p) const {
    return {static_cast<cInt>(std::llround((p.x - ox) * k)), static_cast<cInt>(std::llround((p.y - oy) * k))};
  }
  PathPoint from(const IntPoint& p) const {
    return {static_cast<double>(p.X) / k + ox, static_cast<double>(p.Y) / k + oy};
  }
};

std::uint64_t key_of(const IntPoint& p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.X)) << 32) |
         static_cast<std::uint32_t>(static_cast<std::int32_t>(p.Y));
}

// A convex region cut to a box (Sutherland and Hodgman, one side at a time).
Convex within(const Convex& region, const Box& box) {
  Convex out = region;
  const auto side = [&](auto keep, auto cross_at) {
    Convex in;
    in.swap(out);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const PathPoint a = in[i], b = in[(i + 1) % in.size()];
      if (keep(a)) out.push_back(a);
      if (keep(a) != keep(b)) out.push_back(cross_at(a, b));
    }
  };
  const auto at_x = [](double x) {
    return [x](PathPoint a, PathPoint b) { return lerp(a, b, (x - a.x) / (b.x - a.x)); };
  };
  const auto at_y = [](double y) {
    return [y](PathPoint a, PathPoint b) { return lerp(a, b, (y - a.y) / (b.y - a.y)); };
  };
  side([&](PathPoint p) { return p.x >= box.x0; }, at_x(box.x0));
  side([&](PathPoint p) { return p.x <= box.x1; }, at_x(box.x1));
  side([&](PathPoint p) { return p.y >= box.y0; }, at_y(box.y0));
  side([&](PathPoint p) { return p.y <= box.y1; }, at_y(box.y1));
  return out;
}

// A curve as flattened, to be known again among the vertices of a result.
struct Flattened {
  PathStep step;
  PathPoint from;
  std::vector<IntPoint> points;  // from its start to its end
};

// The vertices of a result ring written as steps: where a run of them is
// a whole curve as it was flattened (either way round), the curve itself.
Subpath recovered(const Path& ring, const Scale& scale, const std::vector<Flattened>& curves,
                  const std::unordered_multimap<std::uint64_t, std::size_t>& starts,
                  const std::unordered_multimap<std::uint64_t, std::size_t>& ends) {
  const std::size_t m = ring.size();
  // By vertex, the curve that starts there, its length, and its way round.
  struct Match {
    std::size_t curve = 0, span = 0;
    bool reversed = false;
  };
  std::vector<Match> matches(m);
  const auto follows = [&](std::size_t k, const std::vector<IntPoint>& points, bool reversed) {
    const std::size_t n = points.size() - 1;
    if (n == 0 || n > m) return false;
    for (std::size_t j = 1; j <= n; ++j) {
      const IntPoint& want = reversed ? points[n - j] : points[j];
      if (!(ring[(k + j) % m] == want)) return false;
    }
    return true;
  };
  std::vector<bool> interior(m, false);
  for (std::size_t k = 0; k < m; ++k) {
    const std::uint64_t key = key_of(ring[k]);
    for (auto [it, end] = starts.equal_range(key); it != end && matches[k].span == 0; ++it) {
      if (follows(k, curves[it->second].points, false)) matches[k] = {it->second, curves[it->second].points.size() - 1};
    }
    for (auto [it, end] = ends.equal_range(key); it != end && matches[k].span == 0; ++it) {
      if (follows(k, curves[it->second].points, true)) {
        matches[k] = {it->second, curves[it->second].points.size() - 1, true};
      }
    }
    for (std::size_t j = 1; j < matches[k].span; ++j) interior[(k + j) % m] = true;
  }
  std::size_t first = 0;
  while (first < m && interior[first]) ++first;
  if (first == m) first = 0;
  Subpath out;
  out.closed = true;
  out.start = scale.from(ring[first]);
  for (std::size_t i = 0; i < m;) {
    const std::size_t k = (first + i) % m;
    const Match& match = matches[k];
    if (match.span > 0 && i + match.span <= m) {
      const Flattened& curve = curves[match.curve];
      PathStep step = curve.step;
      if (match.reversed) step = PathStep{true, curve.step.c2, curve.step.c1, curve.from};
      out.steps.push_back(step);
      i += match.span;
      continue;
    }
    if (i + 1 < m) out.steps.push_back(PathStep{false, {}, {}, scale.from(ring[(k + 1) % m])});
    ++i;
  }
  // A curve recovered at the start gives the start as written.
  if (matches[first].span > 0 && !out.steps.empty() && out.steps.front().curve) {
    const Flattened& curve = curves[matches[first].curve];
    out.start = matches[first].reversed ? curve.step.to : curve.from;
  }
  return out;
}

// Whether the polygons fill some of a region (counter-clockwise): an edge of
// theirs runs into it, or else the region lies wholly inside what they fill.
bool fills_any(const Paths& polygons, const Scale& scale, const std::vector<Convex>& regions, bool even_odd) {
  for (const Convex& region : regions) {
    const Box box = box_of(region);
    PathPoint inner;
    for (const PathPoint& p : region) inner = inner + (1.0 / static_cast<double>(region.size())) * p;
    int winding = 0;
    for (const Path& polygon : polygons) {
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const PathPoint a = scale.from(polygon[i]), b = scale.from(polygon[(i + 1) % polygon.size()]);
        Box edge;
        edge.add(a);
        edge.add(b);
        if (edge.meets(box)) {
          const auto [lo, hi] = inside_part(region, a, b);
          if (hi >= lo) return true;
        }
        const double side = cross(b - a, inner - a);
        if (a.y <= inner.y && b.y > inner.y && side > 0) ++winding;
        if (a.y > inner.y && b.y <= inner.y && side < 0) --winding;
      }
    }
    if (even_odd ? winding % 2 != 0 : winding != 0) return true;
  }
  return false;
}

}  // namespace

Convex widened(const Convex& region, double reach) {
  if (region.size() < 3 || !(std::fabs(signed_area(region)) > 0)) return {};
  const Convex ring = counter_clockwise(region);
  const std::size_t n = ring.size();
  std::vector<PathPoint> normals(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PathPoint edge = ring[(i + 1) % n] - ring[i];
    const double len = length(edge);
    normals[i] = len > 0 ? PathPoint{edge.y / len, -edge.x / len} : PathPoint{};
  }
  Convex out;
  for (std::size_t i = 0; i < n; ++i) {
    const PathPoint p = ring[i], a = normals[(i + n - 1) % n], b = normals[i];
    const PathPoint sum = a + b;
    const double half = length(sum) / 2;  // the cosine of half the turn
    if (half * kMaxRegionMiter >= 1) {
      out.push_back(p + (reach / (half * half)) * (0.5 * sum));
    } else if (!(half > 0)) {
      // A corner that turns back on itself (no region drawn through an
      // invertible transformation has one).
      out.push_back(p + reach * a);
      out.push_back(p + reach * b);
    } else {
      // Squared off across the bisector, a reach away: still around every
      // point within the reach of the corner.
      const PathPoint bisector = (1 / length(sum)) * sum;
      const auto along = [&](PathPoint normal, PathPoint edge) {
        const double rate = dot(edge, bisector);
        const double s = rate != 0 ? reach * (1 - dot(normal, bisector)) / rate : 0;
        return p + reach * normal + s * edge;
      };
      const PathPoint in =
          (1 / std::max(length(ring[i] - ring[(i + n - 1) % n]), 1e-300)) * (ring[i] - ring[(i + n - 1) % n]);
      const PathPoint on = (1 / std::max(length(ring[(i + 1) % n] - ring[i]), 1e-300)) * (ring[(i + 1) % n] - ring[i]);
      out.push_back(along(a, in));
      out.push_back(along(b, on));
    }
  }
  return out;
}

double stroke_reach(const Subpath& subpath, const StrokeStyle& style) {
  double factor = style.cap == 2 ? std::sqrt(2.0) : 1.0;
  if (style.join == 0) {
    const std::vector<PathStep> steps = drawn_steps(subpath);
    PathPoint at = subpath.start;
    std::vector<std::pair<PathPoint, PathPoint>> turns;
    for (const PathStep& step : steps) {
      turns.push_back(directions(at, step));
      at = step.to;
    }
    const std::size_t corners = subpath.closed ? turns.size() : (turns.empty() ? 0 : turns.size() - 1);
    for (std::size_t i = 0; i < corners; ++i) {
      const PathPoint in = turns[i].second, out = turns[(i + 1) % turns.size()].first;
      const double li = length(in), lo = length(out);
      if (li == 0 || lo == 0) continue;
      // The miter is 1 / sin(half the angle between the two lines) widths.
      const double half_sine = std::sqrt(std::max(0.0, (1 + dot(in, out) / (li * lo)) / 2));
      if (half_sine > 0 && 1 / half_sine <= style.miter_limit) factor = std::max(factor, 1 / half_sine);
    }
  }
  return std::max(style.width, 0.0) / 2 * factor;
}

std::optional<std::vector<StrokePiece>> cut_stroke(const Subpath& subpath, const std::vector<Convex>& regions,
                                                   double tolerance, bool join_ends) {
  std::vector<Convex> ring;
  std::vector<Box> boxes;
  const Box whole = box_of(subpath);
  for (const Convex& region : regions) {
    const Box box = box_of(region);
    if (!box.meets(whole)) continue;
    ring.push_back(counter_clockwise(region));
    boxes.push_back(box);
  }
  if (ring.empty()) return std::nullopt;
  const std::vector<PathStep> steps = drawn_steps(subpath);
  const auto point_inside = [&](PathPoint p) {
    return std::any_of(ring.begin(), ring.end(), [&](const Convex& r) { return inside(r, p); });
  };
  if (steps.empty()) {
    if (point_inside(subpath.start)) return std::vector<StrokePiece>{};
    return std::nullopt;
  }
  std::vector<Run> runs;
  bool in_run = true, cut = false;
  double along = 0;
  Run open{{0, 0}, {}, 0};
  const auto end_run = [&](Place to) {
    open.to = to;
    runs.push_back(open);
    in_run = false;
  };
  PathPoint at = subpath.start;
  std::vector<std::pair<double, double>> parts;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const PathStep& step = steps[k];
    const Box step_box = box_of(at, step);
    std::vector<std::size_t> near;
    for (std::size_t r = 0; r < ring.size(); ++r) {
      if (boxes[r].meets(step_box)) near.push_back(r);
    }
    // A curve far from every region is followed closely enough to measure
    // its length, which its dashes follow.
    const int pieces = !step.curve    ? 1
                       : near.empty() ? std::min(curve_pieces(at, step, tolerance), kFarCurvePieces)
                                      : curve_pieces(at, step, tolerance);
    PathPoint a = at;
    for (int j = 0; j < pieces; ++j) {
      const double t0 = static_cast<double>(j) / pieces, t1 = static_cast<double>(j + 1) / pieces;
      const PathPoint b = step.curve ? (j + 1 == pieces ? step.to : curve_at(at, step, t1)) : step.to;
      const double span = length(b - a);
      parts.clear();
      for (const std::size_t r : near) {
        if (span == 0) {
          if (inside(ring[r], a)) parts.emplace_back(0, 1);
          continue;
        }
        const auto [lo, hi] = inside_part(ring[r], a, b);
        if (hi > lo) parts.emplace_back(lo, hi);
      }
      std::sort(parts.begin(), parts.end());
      double cur = 0;
      const auto place = [&](double u) { return Place{k, t0 + u * (t1 - t0)}; };
      for (std::size_t i = 0; i < parts.size();) {
        double lo = parts[i].first, hi = parts[i].second;
        for (++i; i < parts.size() && parts[i].first <= hi; ++i) hi = std::max(hi, parts[i].second);
        if (hi <= cur) continue;
        lo = std::max(lo, cur);
        cut = true;
        if (in_run) {
          end_run(place(lo));
        } else if (lo > cur) {
          open = Run{place(cur), {}, along + cur * span};
          end_run(place(lo));
        }
        cur = hi;
      }
      if (!in_run && cur < 1) {
        open = Run{place(cur), {}, along + cur * span};
        in_run = true;
      }
      along += span;
      a = b;
    }
    at = step.to;
  }
  if (!cut) return std::nullopt;
  if (in_run) end_run(Place{steps.size() - 1, 1});
  std::erase_if(runs, [](const Run& r) { return r.from.step == r.to.step && !(r.to.t > r.from.t); });
  std::vector<StrokePiece> out;
  const bool through_start = join_ends && subpath.closed && runs.size() >= 2 && runs.front().from.step == 0 &&
                             runs.front().from.t == 0 && runs.back().to.step == steps.size() - 1 &&
                             runs.back().to.t == 1;
  for (std::size_t i = through_start ? 1 : 0; i < runs.size(); ++i) {
    StrokePiece piece{part_of(subpath.start, steps, runs[i].from, runs[i].to), runs[i].start};
    if (through_start && i + 1 == runs.size()) {
      const Subpath rest = part_of(subpath.start, steps, runs.front().from, runs.front().to);
      piece.path.steps.insert(piece.path.steps.end(), rest.steps.begin(), rest.steps.end());
    }
    if (!piece.path.steps.empty()) out.push_back(std::move(piece));
  }
  return out;
}

std::optional<RegionCut> cut_region(const std::vector<Subpath>& subpaths, const std::vector<Convex>& regions,
                                    bool even_odd, double tolerance) {
  RegionCut out{std::vector<bool>(subpaths.size(), true), {}};
  std::vector<Box> boxes;
  boxes.reserve(subpaths.size());
  for (const Subpath& subpath : subpaths) boxes.push_back(box_of(subpath));
  std::vector<Convex> ring;
  for (const Convex& region : regions) {
    if (region.size() >= 3) ring.push_back(counter_clockwise(region));
  }
  // The subpaths a region meets, and with them every one whose box meets
  // theirs: outside those boxes the others fill alone, and within them not
  // at all.
  std::vector<bool> taken(subpaths.size(), false);
  Box group;
  for (std::size_t i = 0; i < subpaths.size(); ++i) {
    if (std::any_of(ring.begin(), ring.end(), [&](const Convex& r) { return meets(r, boxes[i]); })) {
      taken[i] = true;
      group.add(boxes[i]);
    }
  }
  if (group.empty()) return out;
  for (int round = 0, grew = 1; grew != 0; ++round) {
    grew = 0;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
      // A chain of boxes each meeting the next would take a round each:
      // past a few, every subpath is taken.
      if (taken[i] || (round < kMaxGroupRounds && !boxes[i].meets(group))) continue;
      taken[i] = true;
      grew = 1;
      group.add(boxes[i]);
    }
  }
  // The regions within the group's box (and a margin), so that the numbers
  // stay small.
  const double margin = std::max({group.x1 - group.x0, group.y1 - group.y0, 1.0});
  const Box around{group.x0 - margin, group.y0 - margin, group.x1 + margin, group.y1 + margin};
  const double extent = std::max({std::fabs(around.x0), std::fabs(around.x1), std::fabs(around.y0),
                                  std::fabs(around.y1), around.x1 - around.x0, around.y1 - around.y0});
  if (!std::isfinite(extent)) return std::nullopt;
  Scale scale{(around.x0 + around.x1) / 2, (around.y0 + around.y1) / 2, 1};
  while (scale.k * extent < kMaxScaled / 2) scale.k *= 2;
  while (scale.k * extent > kMaxScaled) scale.k /= 2;

  Paths subject, clip;
  std::vector<Flattened> curves;
  std::size_t points = 0;
  for (std::size_t i = 0; i < subpaths.size(); ++i) {
    if (!taken[i]) continue;
    const Subpath& subpath = subpaths[i];
    Path polygon{scale.to(subpath.start)};
    PathPoint at = subpath.start;
    for (const PathStep& step : subpath.steps) {
      if (step.curve) {
        Flattened curve{step, at, {polygon.back()}};
        const int pieces = curve_pieces(at, step, tolerance);
        for (int j = 1; j <= pieces; ++j) {
          const IntPoint p = scale.to(j == pieces ? step.to : curve_at(at, step, static_cast<double>(j) / pieces));
          polygon.push_back(p);
          curve.points.push_back(p);
        }
        curves.push_back(std::move(curve));
      } else {
        polygon.push_back(scale.to(step.to));
      }
      at = step.to;
    }
    points += polygon.size();
    if (points > kMaxCutPathPoints) return std::nullopt;
    subject.push_back(std::move(polygon));
  }
  for (const Convex& region : ring) {
    const Convex part = within(region, around);
    if (part.size() < 3) continue;
    Path polygon;
    for (const PathPoint& p : part) polygon.push_back(scale.to(p));
    clip.push_back(std::move(polygon));
  }
  if (!fills_any(subject, scale, ring, even_odd)) return out;
  const ClipperLib::PolyFillType rule = even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
  Paths left;
  try {
    // Freed through its base's virtual destructor: the class's own, written
    // in its header, would name its table of functions, data that the
    // engine's late binding of the library cannot reach.
    auto* clipper = new ClipperLib::Clipper();
    const std::unique_ptr<ClipperLib::ClipperBase> owner(clipper);
    // Points exactly in line with their neighbours go: the shape is the same
    // (a flattened curve is seldom straight enough to lose one, and is then
    // written as lines), and keeping them costs many times the work.
    clipper->PreserveCollinear(false);
    clipper->AddPaths(subject, ClipperLib::ptSubject, true);
    clipper->AddPaths(clip, ClipperLib::ptClip, true);
    if (!clipper->Execute(ClipperLib::ctDifference, left, rule, ClipperLib::pftNonZero)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::unordered_multimap<std::uint64_t, std::size_t> starts, ends;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    starts.emplace(key_of(curves[c].points.front()), c);
    ends.emplace(key_of(curves[c].points.back()), c);
  }
  for (std::size_t i = 0; i < subpaths.size(); ++i) out.kept[i] = !taken[i];
  for (const Path& polygon : left) {
    if (polygon.size() >= 3) out.added.push_back(recovered(polygon, scale, curves, starts, ends));
  }
  return out;
}

std::string path_operators(const std::vector<Subpath>& subpaths) {
  std::string out;
  const auto point = [&](PathPoint p) {
    out += shortest_number(static_cast<float>(p.x));
    out += ' ';
    out += shortest_number(static_cast<float>(p.y));
    out += ' ';
  };
  for (const Subpath& subpath : subpaths) {
    point(subpath.start);
    out += "m ";
    for (const PathStep& step : subpath.steps) {
      if (step.curve) {
        point(step.c1);
        point(step.c2);
      }
      point(step.to);
      out += step.curve ? "c " : "l ";
    }
    if (subpath.closed) out += "h ";
  }
  return out;
}

}  // namespace kavro::pdf
