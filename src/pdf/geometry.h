// The one mapping from PDF page space to the coordinates the front end uses:
// points, origin at the top-left corner of the page as displayed, with the
// page's clockwise rotation applied.
#pragma once

#include "pdf/document.h"

namespace kavro::pdf {

struct TopLeftRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// (x0, y0) the smaller and (x1, y1) the larger corner of a rectangle in page
// space; `page` the visible box (x0 <= x1, y0 <= y1) and its rotation.
inline TopLeftRect map_to_top_left(float x0, float y0, float x1, float y1, const PageBox& page) {
  switch (page.rotation) {
    case 90:
      return {y0 - page.y0, x0 - page.x0, y1 - y0, x1 - x0};
    case 180:
      return {page.x1 - x1, y0 - page.y0, x1 - x0, y1 - y0};
    case 270:
      return {page.y1 - y1, page.x1 - x1, y1 - y0, x1 - x0};
    default:
      return {x0 - page.x0, page.y1 - y1, x1 - x0, y1 - y0};
  }
}

}  // namespace kavro::pdf
