// The geometry of the paths a page draws and clips with, as mutool traces
// it: what a redaction must leave nothing of under its zones.
#pragma once

#include <string>
#include <vector>

namespace kavro::test {

// A point on the displayed page, in points from its top-left corner.
struct TracedPoint {
  double x = 0, y = 0;
};

// Every point (control points too) of the paths page `page` (1-based) of
// `pdf` fills, strokes and clips with.
std::vector<TracedPoint> traced_path_points(const std::string& pdf, int page);

// The middle of each glyph page `page` of `pdf` draws as text, as mutool
// traces it: half its advance along the baseline and a third of an em up.
std::vector<TracedPoint> traced_glyph_middles(const std::string& pdf, int page);

// How many of `points` lie inside the rectangle (x, y, w, h on the displayed
// page) by more than `margin`.
int points_inside(const std::vector<TracedPoint>& points, double x, double y, double w, double h,
                  double margin = 0.001);

// `pdf` written to `out` with the clips of its pages taken out and the boxes
// of one colour that a redaction paints its zones with: what a reader that
// ignores them draws.
void without_clips_and_boxes(const std::string& pdf, const std::string& out);

}  // namespace kavro::test
