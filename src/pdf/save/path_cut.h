// The geometry of a path cut out of redaction zones, in the path's own space:
// what a stroke, a filled region or a clip keeps outside them. Curves are
// split where they cross a zone's edge; what a zone takes of a filled region
// is taken out by polygon arithmetic, with curves flattened only where the
// result differs from them. Subpaths no zone touches are the caller's to
// write as they were.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavro::pdf {

struct PathPoint {
  double x = 0, y = 0;
};

// A line to `to`, or a cubic curve through `c1` and `c2` to `to`.
struct PathStep {
  bool curve = false;
  PathPoint c1, c2, to;
};

struct Subpath {
  PathPoint start;
  std::vector<PathStep> steps;
  bool closed = false;
};

// A convex region, its corners in order (either way round).
using Convex = std::vector<PathPoint>;

// `region` widened by `reach` on every side. Empty when the region has no
// area.
Convex widened(const Convex& region, double reach);

// How a stroke is drawn, as its content sets it: line width (0 for the
// thinnest line), cap and join styles, miter limit.
struct StrokeStyle {
  double width = 1;
  int cap = 0, join = 0;
  double miter_limit = 10;
};

// How far the ink of `subpath`'s stroke reaches from it: half the width,
// times what square caps or the miters of its own corners add.
double stroke_reach(const Subpath& subpath, const StrokeStyle& style);

// An open piece of a stroke that stays, and how far along its subpath it
// starts (where its dashes take up the pattern).
struct StrokePiece {
  Subpath path;
  double from = 0;
};

// What stays of a stroked subpath outside `regions` (widened by the
// stroke's reach already; none may be empty): nothing when no region meets
// it, else the pieces left, maybe none. Curves are followed within
// `tolerance`. A closed subpath cut becomes open pieces; with `join_ends`,
// the piece through its start keeps its corner there (not with dashes, whose
// pattern starts again with every piece).
std::optional<std::vector<StrokePiece>> cut_stroke(const Subpath& subpath, const std::vector<Convex>& regions,
                                                   double tolerance, bool join_ends);

// A filled region or a clip less some regions: by subpath whether it stays
// as written, and the subpaths written in place of the others (they fill the
// same under either rule). Every subpath stays when no region meets what
// they fill.
struct RegionCut {
  std::vector<bool> kept;
  std::vector<Subpath> added;
};

// Nothing when the cut would take more points than it may (the caller then
// takes the path whole).
std::optional<RegionCut> cut_region(const std::vector<Subpath>& subpaths, const std::vector<Convex>& regions,
                                    bool even_odd, double tolerance);

// The subpaths as content operators (m, l, c, h), each number in its
// shortest form as a float.
std::string path_operators(const std::vector<Subpath>& subpaths);

}  // namespace kavro::pdf
