/*
 * Works on images held as interleaved bytes, row after row without padding, and returns new
 * images, except that blur_floats changes its samples in place. A blur goes from bytes to floats
 * and back, so fractions survive between its two passes and rounding happens once, at the end. The
 * blur and the window maximum both replace a square window by a row pass and a column pass, which
 * makes the cost grow with the window's side instead of its area. Turning and mirroring move
 * pixels without changing their values, while fitting resamples them.
 */
#include "scan/photo/image_ops.h"

#include <algorithm>
#include <cmath>

namespace kavro::scan {

Image luma(const Image& rgb) {
  Image grey{rgb.width, rgb.height, 1, std::vector<std::uint8_t>(std::size_t{rgb.width} * rgb.height)};
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
    const std::uint8_t* p = &rgb.pixels[3 * i];
    // The weights add up to 5000, so white stays 255 and the sum, at most 1,275,000, fits 32 bits.
    // Pure green gives 3576 * 255 / 5000 = 182.
    grey.pixels[i] = static_cast<std::uint8_t>((1063u * p[0] + 3576u * p[1] + 361u * p[2]) / 5000u);
  }
  return grey;
}

std::vector<float> gaussian_kernel(int taps, float sigma) {
  std::vector<float> kernel(static_cast<std::size_t>(taps));
  float sum = 0;
  // An odd count puts the peak on the middle tap: 3 taps lie at -1, 0 and 1. An even count leans
  // to one side: 4 taps lie at -2 to 1. Sigma must not be zero, as the distances are divided by
  // it.
  const int centre = taps / 2;
  for (int i = 0; i < taps; ++i) {
    const float d = static_cast<float>(i - centre) / sigma;
    kernel[static_cast<std::size_t>(i)] = std::exp(-0.5f * d * d);
    sum += kernel[static_cast<std::size_t>(i)];
  }
  // Weights that add up to 1 leave a flat area at its brightness. Three taps with sigma 0.8 come
  // out as about 0.239, 0.522 and 0.239.
  for (float& w : kernel) w /= sum;
  return kernel;
}

std::vector<float> to_floats(const Image& image) { return {image.pixels.begin(), image.pixels.end()}; }

Image from_floats(const std::vector<float>& samples, std::uint32_t width, std::uint32_t height, std::size_t channels) {
  Image out{width, height, channels, std::vector<std::uint8_t>(samples.size())};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The limit comes before the cast because converting a float outside the byte's range is
    // undefined.
    out.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::round(samples[i]), 0.0f, 255.0f));
  }
  return out;
}

namespace {

// One pass along lines of `count` samples `step` apart; `lines` lines whose
// starts are `line_step` apart.
void blur_pass(std::vector<float>& samples, std::size_t count, std::size_t step, std::size_t lines,
               std::size_t line_step, std::size_t channels, const std::vector<float>& kernel) {
  const auto half = static_cast<std::ptrdiff_t>(kernel.size() / 2);
  const auto last = static_cast<std::ptrdiff_t>(count) - 1;
  std::vector<float> line(count);
  for (std::size_t l = 0; l < lines; ++l) {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t base = l * line_step + c;
      // The line is copied out first because results overwrite the samples; without the copy,
      // later positions would read neighbours already blurred.
      for (std::size_t i = 0; i < count; ++i) line[i] = samples[base + i * step];
      for (std::size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (std::size_t k = 0; k < kernel.size(); ++k) {
          // Signed arithmetic lets the position fall below zero before it is limited. With three
          // taps, position 0 asks for -1, 0 and 1 and reads 0, 0 and 1, so the edge pixel counts
          // twice.
          const auto at = std::clamp(static_cast<std::ptrdiff_t>(i) + static_cast<std::ptrdiff_t>(k) - half,
                                     std::ptrdiff_t{0}, last);
          sum += kernel[k] * line[static_cast<std::size_t>(at)];
        }
        samples[base + i * step] = sum;
      }
    }
  }
}

}  // namespace

void blur_floats(std::vector<float>& samples, std::uint32_t width, std::uint32_t height, std::size_t channels,
                 const std::vector<float>& kernel) {
  if (width == 0 || height == 0) return;
  const std::size_t stride = std::size_t{width} * channels;
  // One routine serves both directions through its steps: for an RGB image 4 pixels wide,
  // neighbours along a row are 3 samples apart and neighbours down a column 12.
  blur_pass(samples, width, channels, height, stride, channels, kernel);
  blur_pass(samples, height, stride, width, channels, channels, kernel);
}

Image gaussian_blur(const Image& image, int taps, float sigma) {
  auto samples = to_floats(image);
  blur_floats(samples, image.width, image.height, image.channels, gaussian_kernel(taps, sigma));
  return from_floats(samples, image.width, image.height, image.channels);
}

Image window_max(const Image& grey, std::uint32_t radius) {
  const std::uint32_t w = grey.width, h = grey.height;
  // Rows then columns: the maximum of a square window is separable.
  Image across = grey;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The coordinates are unsigned, so x is compared with the radius before subtracting, which
      // would otherwise wrap near the left edge. With radius 2 and width 10, x = 1 covers 0 to 3
      // and x = 9 covers 7 to 9.
      const std::uint32_t lo = x >= radius ? x - radius : 0, hi = std::min(w - 1, x + radius);
      std::uint8_t best = 0;
      for (std::uint32_t i = lo; i <= hi; ++i) best = std::max(best, grey.pixels[std::size_t{y} * w + i]);
      across.pixels[std::size_t{y} * w + x] = best;
    }
  }
  Image out = across;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t lo = y >= radius ? y - radius : 0, hi = std::min(h - 1, y + radius);
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t best = 0;
      for (std::uint32_t j = lo; j <= hi; ++j) best = std::max(best, across.pixels[std::size_t{j} * w + x]);
      out.pixels[std::size_t{y} * w + x] = best;
    }
  }
  return out;
}

Image turn_clockwise(const Image& image, unsigned quarters) {
  quarters %= 4;
  if (quarters == 0) return image;
  const std::uint32_t w = image.width, h = image.height;
  const std::size_t ch = image.channels;
  const bool sideways = quarters % 2 == 1;
  Image out{sideways ? h : w, sideways ? w : h, ch, std::vector<std::uint8_t>(image.pixels.size())};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t nx = 0, ny = 0;
      // The new position follows from the old one: in an image 4 wide and 3 high, a quarter turn
      // sends (0, 0) to (2, 0) and (3, 0) to (2, 3), so the top row becomes the right column.
      if (quarters == 1) {
        nx = h - 1 - y;
        ny = x;
      } else if (quarters == 2) {
        nx = w - 1 - x;
        ny = h - 1 - y;
      } else {
        nx = y;
        ny = w - 1 - x;
      }
      std::copy_n(&image.pixels[(std::size_t{y} * w + x) * ch], ch,
                  &out.pixels[(std::size_t{ny} * out.width + nx) * ch]);
    }
  }
  return out;
}

Image mirror(const Image& image) {
  Image out = image;
  const std::size_t ch = image.channels;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t from = (std::size_t{y} * image.width + x) * ch;
      const std::size_t to = (std::size_t{y} * image.width + (image.width - 1 - x)) * ch;
      std::copy_n(&image.pixels[from], ch, &out.pixels[to]);
    }
  }
  return out;
}

Image fit_within(const Image& image, std::uint32_t box) {
  if (image.width == 0 || image.height == 0) return image;
  // The longer side sets the factor: 4000 x 3000 in a box of 1000 gives 0.25 and 1000 x 750. For
  // 5000 x 1 the short side would round to 0 and is kept at 1.
  const double f = static_cast<double>(box) / std::max(image.width, image.height);
  const auto side = [&](std::uint32_t v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v * f))); };
  return pdf::resample_triangle(image, side(image.width), side(image.height));
}

}  // namespace kavro::scan
