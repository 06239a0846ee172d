// Where a page object paints: its own outline (a filled path's subpaths, an
// image's placed square, a text's box) within its clip paths, as polygons on
// the page. A
// box that merely holds a shape says too little: a slanted bar's box takes in
// the dots beside it, a clipped picture's box the caption it is clipped from.
#pragma once

#include <array>
#include <vector>

#include "pdf/matrix.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {

// Where a page object lies: the matrix from the space it is drawn in to the
// page, and the forms it is drawn through, outermost first, each with the
// matrix of the space that form is drawn in. PDFium keeps the geometry of a
// form's objects in the form's space, its clip paths included.
struct Placement {
  struct Form {
    FPDF_PAGEOBJECT object = nullptr;
    FsMatrix to_page = kIdentityMatrix;
  };
  FsMatrix to_page = kIdentityMatrix;
  std::vector<Form> forms;
};

class PaintedArea {
 public:
  // All of a rectangle (a covering annotation).
  explicit PaintedArea(const UserRect& box) : box_(box) {}

  // What `object` paints, its bounds on the page being `bounds`: an image's
  // placed square, or a path filled by the rule of `fill_mode` (1 even-odd,
  // else nonzero), cut by its clip paths and those of the forms it is drawn
  // through. An outline too intricate to read in full counts as its bounds,
  // such a clip path as none.
  static PaintedArea of_object(const PdfiumCall& api, FPDF_PAGEOBJECT object, bool image, int fill_mode,
                               const UserRect& bounds, const Placement& placement);

  // The whole of `bounds` (a text object's box on the page) cut by the clip
  // paths of `object` and of the forms it is drawn through.
  static PaintedArea within_clip(const PdfiumCall& api, FPDF_PAGEOBJECT object, const UserRect& bounds,
                                 const Placement& placement);

  // Whether the clip paths leave nothing of `rect` to be painted.
  bool clips_away(const UserRect& rect) const;

  // Whether the point (x, y) of the page is painted.
  bool paints_at(float x, float y) const { return contains(x, y); }

  // Holds all that is painted.
  const UserRect& box() const { return box_; }

  // How much of `rect` is painted, in square points: exact for rectangles,
  // sampled on a grid of points otherwise.
  float painted_within(const UserRect& rect) const;

  // How much both paint, sampled on a grid of points where their boxes meet.
  float painted_with(const PaintedArea& other) const;

  // The area of the object's own outline, its clip paths aside: an image's
  // whole placed square; the box where the outline is not known.
  float outline_area() const;

 private:
  using Ring = std::vector<std::array<float, 2>>;
  struct Shape {
    std::vector<Ring> rings;
    bool even_odd = false;
    bool contains(float x, float y) const;
  };

  bool contains(float x, float y) const;
  void add_clips(const PdfiumCall& api, FPDF_PAGEOBJECT object, const Placement& placement);
  void add_clips_of(const PdfiumCall& api, FPDF_PAGEOBJECT object, const FsMatrix& to_page, std::size_t& budget);

  UserRect box_;
  Shape outline_;  // no rings: the whole box
  std::vector<Shape> clips_;
};

}  // namespace kavro::pdf
