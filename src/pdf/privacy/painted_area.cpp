/*
 * Turns the path segments PDFium reports for an object and its clip paths into closed polygons in
 * page space, then answers questions of coverage on them by winding counts and a grid of sample
 * points. The two factories start from the object's bounds; of_object alone adds an outline, and
 * both then gather clips, each clip kept also narrowing box_. The queries sample inside that
 * narrowed box, so they rely on the clips having been added first.
 */
#include "pdf/privacy/painted_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/matrix.h"

namespace kavro::pdf {
namespace {

// PDFium's segment type values; any other type is read as the end of a straight line.
constexpr int kSegmentCurve = 1;
constexpr int kSegmentMove = 2;
// Straight pieces a curve is read as.
constexpr int kCurveSteps = 8;
constexpr std::size_t kCurvePoints = kCurveSteps;
// Points read of an object's outline, and of its clip paths.
constexpr std::size_t kMaxPoints = 4096;
// Sample points along each side of a rectangle that is not wholly painted.
constexpr int kSamplesPerSide = 8;

using Point = std::array<float, 2>;

// The segments of one path as closed rings, curves flattened, in page space
// through `m`; false when a segment cannot be read or `budget` points run out.
template <class SegmentAt>
bool read_rings(int count, SegmentAt&& segment_at, const PdfiumCall& api, const FsMatrix& m,
                std::vector<std::vector<Point>>& rings, std::size_t& budget) {
  // PDFium gives a Bézier curve as three curve segments in a row, two control points and the end
  // point, so points wait here until there are three.
  std::vector<Point> controls;
  for (int i = 0; i < count; ++i) {
    FPDF_PATHSEGMENT segment = segment_at(i);
    float x = 0, y = 0;
    if (segment == nullptr || !api->FPDFPathSegment_GetPoint(segment, &x, &y)) return false;
    // Placing the control points before flattening gives the same curve as placing the flattened
    // points, since the matrix is affine.
    const Point p = transformed(m, x, y);
    const int type = api->FPDFPathSegment_GetType(segment);
    if (type == kSegmentMove || rings.empty()) {
      rings.emplace_back();
      controls.clear();
    }
    std::vector<Point>& ring = rings.back();
    // A curve segment with no point before it has nothing to start from, so its point becomes the
    // ring's first.
    if (type != kSegmentCurve || ring.empty()) {
      if (budget == 0) return false;
      --budget;
      ring.push_back(p);
      continue;
    }
    controls.push_back(p);
    if (controls.size() < 3) continue;
    if (budget < kCurvePoints) return false;
    budget -= kCurvePoints;
    const Point a = ring.back(), b = controls[0], c = controls[1], d = controls[2];
    // Step 0 would repeat a, already in the ring; step 8 lands on d. Halfway, at step 4, the
    // weights are 1/8, 3/8, 3/8 and 1/8.
    for (int step = 1; step <= kCurveSteps; ++step) {
      const float t = static_cast<float>(step) / kCurveSteps, u = 1 - t;
      const float wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
      ring.push_back({wa * a[0] + wb * b[0] + wc * c[0] + wd * d[0], wa * a[1] + wb * b[1] + wc * c[1] + wd * d[1]});
    }
    controls.clear();
  }
  return true;
}

UserRect bounds_of(const std::vector<std::vector<Point>>& rings) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  UserRect box{inf, inf, -inf, -inf};
  for (const auto& ring : rings) {
    for (const auto& [x, y] : ring) {
      box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x), std::max(box.top, y)};
    }
  }
  return box;
}

}  // namespace

// Counts the edges that cross the point's height to its right, upward as +1 and downward as -1.
// Each edge holds its lower end but not its upper, so a vertex shared by two edges is not counted
// twice. In a square from (0,0) to (4,4) wound anticlockwise, the point (1,1) meets only the right
// edge: side is 12, winding 1. Every crossing changes the count by one, so its parity also serves
// the even-odd rule.
bool PaintedArea::Shape::contains(float x, float y) const {
  int winding = 0;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto& [x0, y0] = ring[i];
      const auto& [x1, y1] = ring[(i + 1) % ring.size()];
      const float side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
      if (y0 <= y && y1 > y && side > 0) ++winding;
      if (y0 > y && y1 <= y && side < 0) --winding;
    }
  }
  return even_odd ? winding % 2 != 0 : winding != 0;
}

PaintedArea PaintedArea::of_object(const PdfiumCall& api, FPDF_PAGEOBJECT object, bool image, int fill_mode,
                                   const UserRect& bounds, const Placement& placement) {
  PaintedArea painted(bounds);
  std::size_t budget = kMaxPoints;
  if (image) {
    FsQuadPointsF q{};
    if (api->FPDFPageObj_GetRotatedBounds(object, &q)) {
      const FsMatrix& m = placement.to_page;
      painted.outline_.rings.push_back({transformed(m, q.x1, q.y1), transformed(m, q.x2, q.y2),
                                        transformed(m, q.x3, q.y3), transformed(m, q.x4, q.y4)});
    }
  } else {
    FsMatrix own{};
    const int count = api->FPDFPath_CountSegments(object);
    painted.outline_.even_odd = fill_mode == 1;
    // Path points are in the path's own space, so its matrix comes in before the placement's.
    if (!api->FPDFPageObj_GetMatrix(object, &own) ||
        !read_rings(
            count, [&](int i) { return api->FPDFPath_GetPathSegment(object, i); }, api, concat(own, placement.to_page),
            painted.outline_.rings, budget)) {
      // Rings read before a failure would describe a smaller shape; with none left, the whole box
      // stands in.
      painted.outline_.rings.clear();
    }
  }
  painted.add_clips(api, object, placement);
  return painted;
}

PaintedArea PaintedArea::within_clip(const PdfiumCall& api, FPDF_PAGEOBJECT object, const UserRect& bounds,
                                     const Placement& placement) {
  PaintedArea painted(bounds);
  painted.add_clips(api, object, placement);
  return painted;
}

void PaintedArea::add_clips(const PdfiumCall& api, FPDF_PAGEOBJECT object, const Placement& placement) {
  // One budget serves the object's clips and those of all its forms, apart from the outline's;
  // once it is spent, further clips are ignored and the area can only come out larger.
  std::size_t budget = kMaxPoints;
  add_clips_of(api, object, placement.to_page, budget);
  for (const Placement::Form& form : placement.forms) add_clips_of(api, form.object, form.to_page, budget);
}

// Clip paths are kept placed in the space the object is drawn in.
void PaintedArea::add_clips_of(const PdfiumCall& api, FPDF_PAGEOBJECT object, const FsMatrix& to_page,
                               std::size_t& budget) {
  FPDF_CLIPPATH clip = api->FPDFPageObj_GetClipPath(object);
  const int paths = clip == nullptr ? 0 : api->FPDFClipPath_CountPaths(clip);
  for (int p = 0; p < paths && budget > 0; ++p) {
    Shape shape;
    const int count = api->FPDFClipPath_CountPathSegments(clip, p);
    // A path without points is passed over too: its bounds would be an inverted infinite box,
    // which must not reach box_.
    if (!read_rings(
            count, [&](int i) { return api->FPDFClipPath_GetPathSegment(clip, p, i); }, api, to_page, shape.rings,
            budget) ||
        shape.rings.empty()) {
      continue;
    }
    box_ = overlap(box_, bounds_of(shape.rings));
    clips_.push_back(std::move(shape));
  }
}

// Does not test box_, so points should be taken from within it, as the sampling loops do.
bool PaintedArea::contains(float x, float y) const {
  if (!outline_.rings.empty() && !outline_.contains(x, y)) return false;
  return std::all_of(clips_.begin(), clips_.end(), [&](const Shape& clip) { return clip.contains(x, y); });
}

bool PaintedArea::clips_away(const UserRect& rect) const {
  if (clips_.empty()) return false;
  const UserRect shared = overlap(rect, box_);
  if (shared.left > shared.right || shared.bottom > shared.top) return true;
  // Meeting the clip along an edge alone, or a box without area: too little
  // to call hidden.
  return area(shared) > 0 && painted_within(rect) <= 0;
}

float PaintedArea::painted_with(const PaintedArea& other) const {
  const UserRect shared = overlap(box_, other.box_);
  const float whole = area(shared);
  if (whole <= 0) return 0;
  const float w = (shared.right - shared.left) / kSamplesPerSide, h = (shared.top - shared.bottom) / kSamplesPerSide;
  int painted = 0;
  for (int i = 0; i < kSamplesPerSide; ++i) {
    for (int j = 0; j < kSamplesPerSide; ++j) {
      const float x = shared.left + (static_cast<float>(i) + 0.5f) * w;
      const float y = shared.bottom + (static_cast<float>(j) + 0.5f) * h;
      painted += contains(x, y) && other.contains(x, y) ? 1 : 0;
    }
  }
  // Each of the 64 samples stands for an equal share: 32 hits in a shared box of 16 by 8 give 64
  // square points.
  return whole * static_cast<float>(painted) / (kSamplesPerSide * kSamplesPerSide);
}

float PaintedArea::outline_area() const {
  if (outline_.rings.empty()) return area(box_);
  double twice = 0;
  for (const Ring& ring : outline_.rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto& [x0, y0] = ring[i];
      const auto& [x1, y1] = ring[(i + 1) % ring.size()];
      // Shoelace sum, signed by winding, so a hole wound against its outer ring is subtracted: a
      // 10 by 10 square with a 4 by 4 hole gives 200 - 32, halved to 84.
      twice += static_cast<double>(x0) * y1 - static_cast<double>(x1) * y0;
    }
  }
  return static_cast<float>(std::fabs(twice) / 2);
}

float PaintedArea::painted_within(const UserRect& rect) const {
  const UserRect shared = overlap(rect, box_);
  const float whole = area(shared);
  // With neither outline nor clips the overlap is the exact answer. A single upright rectangular
  // clip is exact as well, because box_ has already shrunk to it and every sample hits.
  if (whole <= 0 || (outline_.rings.empty() && clips_.empty())) return whole;
  const float w = (shared.right - shared.left) / kSamplesPerSide, h = (shared.top - shared.bottom) / kSamplesPerSide;
  int painted = 0;
  for (int i = 0; i < kSamplesPerSide; ++i) {
    for (int j = 0; j < kSamplesPerSide; ++j) {
      painted +=
          contains(shared.left + (static_cast<float>(i) + 0.5f) * w, shared.bottom + (static_cast<float>(j) + 0.5f) * h)
              ? 1
              : 0;
    }
  }
  return whole * static_cast<float>(painted) / (kSamplesPerSide * kSamplesPerSide);
}

}  // namespace kavro::pdf
