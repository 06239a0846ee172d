// Pages of PDF files the tests write, rendered by poppler's pdftoppm so their
// pixels can be checked.
#pragma once

#include <string>

namespace kavro::test {

// Rendered at 72 dpi: RGB rows top down.
struct Raster {
  int width = 0;
  int height = 0;
  std::string rgb;
  // Pixel (x, y) in points from the top-left corner.
  bool is_ink(int x, int y) const;
  bool is_reddish(int x, int y) const;
  bool is_bluish(int x, int y) const;
  bool is_cyan(int x, int y) const;
  bool is_white(int x, int y) const;
  // Pixels of the rectangle [x0, x1) × [y0, y1) for which `test` holds.
  template <class Test>
  int count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += (this->*test)(x, y) ? 1 : 0;
    }
    return n;
  }
};

// Page `page` (1-based); an empty raster when it cannot be rendered.
Raster render_page(const std::string& pdf, int page);

}  // namespace kavro::test
