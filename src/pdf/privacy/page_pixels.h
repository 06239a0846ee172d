// Parts of a page drawn as the page view draws it, at a scale of the
// report's choosing, and what the report reads of them: whether a part shows
// anything, and whether two drawings of it show the same. What a reader sees
// is what the pixels show, whoever wrote the page and however.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/document.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {

// Displayed-page coordinates (top-left origin, y downward) of a user-space point.
std::pair<float, float> on_displayed_page(const PageBox& box, float x, float y);

// Pixels of a drawn part, from (x0, y0) to before (x1, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long count() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

// A part of a page drawn, its pixels blurred a little (each the mean of it
// and its eight neighbours): drawings of the same thing by different means
// (text drawn, or a picture of it) then differ only faintly, a pixel off or
// at the edges of strokes.
class DrawnPart {
 public:
  // The pixels of `rect`, within the part.
  PixelRect pixels_of(const UserRect& rect) const;
  // R, G, B of pixel (x, y) of the part, blurred.
  const std::uint8_t* at(int x, int y) const {
    return &rgb_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3];
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  friend class PageDrawer;
  PageBox box_;
  float sx_ = 0, sy_ = 0;   // pixels a point of the whole drawing
  int left_ = 0, top_ = 0;  // the part's first pixel in the whole drawing
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

class PageDrawer {
 public:
  // `page` is page `index` of `doc`.
  PageDrawer(const PdfiumDocument& doc, FPDF_PAGE page, std::uint16_t index, const PageBox& box)
      : doc_(doc), page_(page), index_(index), box_(box) {}

  // `area` drawn at `scale` pixels a point, less where that would pass the
  // pixels one part may take; nothing when it lies off the page or cannot
  // be drawn (too large, too slow).
  std::optional<DrawnPart> draw(const UserRect& area, float scale) const;

 private:
  const PdfiumDocument& doc_;
  FPDF_PAGE page_;
  std::uint16_t index_;
  PageBox box_;
};

// Objects of a page made to draw nothing for a while: texts shown
// invisibly, other objects moved off the page. Each is put back as it was
// when this ends.
class Unshown {
 public:
  Unshown() = default;
  Unshown(const Unshown&) = delete;
  Unshown& operator=(const Unshown&) = delete;
  ~Unshown();

  void text(const PdfiumCall& api, FPDF_PAGEOBJECT object);
  void object(const PdfiumCall& api, FPDF_PAGEOBJECT object);

 private:
  std::vector<std::pair<FPDF_PAGEOBJECT, int>> modes_;
  std::vector<std::pair<FPDF_PAGEOBJECT, FsMatrix>> matrices_;
};

// Whether the pixels of `rect` show something: not one flat colour, a
// little noise aside.
bool shows_something(const DrawnPart& part, const PixelRect& rect);

// The share of the pixels of `rect` that differ between two drawings of the
// same part by more than faint noise, or a pixel's shift.
float differing_share(const DrawnPart& a, const DrawnPart& b, const PixelRect& rect);

// Whether `shown` shows the text that `under` draws in `rect`, `text` being
// the pixels of `rect` (row by row) where that text lies: nowhere, not even
// in the space of one character, does it draw otherwise beyond noise and a
// pixel's shift, around the text or on it.
bool shows_same_text(const DrawnPart& shown, const DrawnPart& under, const PixelRect& rect,
                     const std::vector<bool>& text);

// How much two drawings must differ at a pixel to count: beyond the noise of
// drawing the same thing on another grid, or beyond what a reader cannot
// see (two drawings made alike but for one object).
enum class Difference : std::uint8_t { beyond_noise, faint };

// The pixels of `rect`, row by row, where two drawings of the same part
// differ: where `with` shows what `without` leaves out.
std::vector<bool> differing_pixels(const DrawnPart& with, const DrawnPart& without, const PixelRect& rect,
                                   Difference least = Difference::beyond_noise);

}  // namespace kavro::pdf
