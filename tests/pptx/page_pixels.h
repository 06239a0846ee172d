// Pages of a converted PDF rendered by pdftoppm and read back as pixels,
// addressed in PDF points from the page's top-left corner.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_harness.h"

namespace kavro::test {

using Color = std::array<int, 3>;

inline bool near_color(const Color& got, const Color& want, int tolerance = 40) {
  for (std::size_t i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

class PagePixels {
 public:
  // Page `page` (1-based) of `pdf` at `dpi`, rendered into `dir`.
  PagePixels(const std::string& pdf, int page, int dpi, const std::string& dir)
      : scale_(static_cast<float>(dpi) / 72.0f) {
    const std::string stem = dir + "/render-" + std::to_string(page);
    command_output("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                   std::to_string(page) + " -singlefile '" + pdf + "' '" + stem + "'");
    std::ifstream ppm(stem + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    ppm >> magic >> width_ >> height_ >> maximum;
    ppm.get();
    pixels_.assign(std::istreambuf_iterator<char>(ppm), {});
    if (pixels_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3)
      width_ = height_ = 0;
  }

  bool valid() const { return width_ > 0; }

  // The pixel under (x, y) points; white outside the page.
  Color at(float x, float y) const {
    const int px = static_cast<int>(x * scale_);
    const int py = static_cast<int>(y * scale_);
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return {255, 255, 255};
    const auto i = (static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(px)) * 3;
    return {static_cast<unsigned char>(pixels_[i]), static_cast<unsigned char>(pixels_[i + 1]),
            static_cast<unsigned char>(pixels_[i + 2])};
  }

  // How many separate stretches of dark pixels a straight walk from (x1, y1)
  // to (x2, y2) crosses, one pixel at a time.
  int dark_runs(float x1, float y1, float x2, float y2) const {
    const float length = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) * scale_;
    const int steps = std::max(1, static_cast<int>(length));
    int runs = 0;
    bool inside = false;
    for (int i = 0; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      const Color c = at(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
      const bool dark = c[0] + c[1] + c[2] < 3 * 128;
      if (dark && !inside) ++runs;
      inside = dark;
    }
    return runs;
  }

 private:
  float scale_;
  int width_ = 0;
  int height_ = 0;
  std::string pixels_;
};

}  // namespace kavro::test
