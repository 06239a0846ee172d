#include "scan/enhance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "pdf/render.h"

namespace kavro::scan {
namespace {

using pdf::Image;

std::uint8_t luma(const std::uint8_t* rgb) {
  return static_cast<std::uint8_t>((1063U * rgb[0] + 3576U * rgb[1] + 361U * rgb[2]) / 5000U);
}

std::size_t index(int row, int column, int width) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

Image grey_of(const Image& rgb) {
  Image grey{rgb.width, rgb.height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(rgb.width) * rgb.height)};
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = luma(&rgb.pixels[i * 3]);
  return grey;
}

// Separable Gaussian blur, `taps` wide, edges extended.
Image gaussian_blur(const Image& image, int taps, float sigma) {
  const int half = taps / 2;
  std::vector<float> kernel(static_cast<std::size_t>(taps));
  float total = 0;
  for (int i = 0; i < taps; ++i) {
    const auto d = static_cast<float>(i - half);
    kernel[static_cast<std::size_t>(i)] = std::exp(-d * d / (2 * sigma * sigma));
    total += kernel[static_cast<std::size_t>(i)];
  }
  for (float& k : kernel) k /= total;
  const auto w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  std::vector<float> across(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int i = 0; i < taps; ++i) {
        const int sx = std::clamp(x + i - half, 0, w - 1);
        sum += kernel[static_cast<std::size_t>(i)] * image.pixels[index(y, sx, w)];
      }
      across[index(y, x, w)] = sum;
    }
  }
  Image out{image.width, image.height, 1, std::vector<std::uint8_t>(image.pixels.size())};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int i = 0; i < taps; ++i) {
        const int sy = std::clamp(y + i - half, 0, h - 1);
        sum += kernel[static_cast<std::size_t>(i)] * across[index(sy, x, w)];
      }
      out.pixels[index(y, x, w)] = static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0F, 255.0F));
    }
  }
  return out;
}

// Every pixel the maximum of the window within `radius` of it.
Image max_filter(const Image& image, int radius) {
  const auto w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  Image across = image, out = image;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t m = 0;
      for (int sx = std::max(0, x - radius); sx <= std::min(w - 1, x + radius); ++sx) {
        m = std::max(m, image.pixels[index(y, sx, w)]);
      }
      across.pixels[index(y, x, w)] = m;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t m = 0;
      for (int sy = std::max(0, y - radius); sy <= std::min(h - 1, y + radius); ++sy) {
        m = std::max(m, across.pixels[index(sy, x, w)]);
      }
      out.pixels[index(y, x, w)] = m;
    }
  }
  return out;
}

}  // namespace

Image enhance_scan(const Image& rgb) {
  Image grey = grey_of(rgb);
  const std::uint32_t w = grey.width, h = grey.height;
  if (w == 0 || h == 0) return grey;
  Image background = pdf::resample_triangle(grey, std::max(1U, w / 8), std::max(1U, h / 8));
  background = gaussian_blur(max_filter(background, 3), 11, 2.0F);
  background = pdf::resample_triangle(background, w, h);

  const std::size_t n = grey.pixels.size();
  std::vector<std::uint8_t> flat(n);
  std::array<std::uint64_t, 256> histogram{};
  for (std::size_t i = 0; i < n; ++i) {
    const float bg = std::max<float>(background.pixels[i], 24.0F);
    const float v = std::clamp(static_cast<float>(grey.pixels[i]) / bg * 255.0F, 0.0F, 255.0F);
    flat[i] = static_cast<std::uint8_t>(v);
    ++histogram[flat[i]];
  }
  int black = 0, p99 = 255;
  bool black_found = false, p99_found = false;
  std::uint64_t cumulative = 0;
  for (int level = 0; level < 256; ++level) {
    cumulative += histogram[static_cast<std::size_t>(level)];
    if (!black_found && 100 * cumulative >= n) black = level, black_found = true;
    if (!p99_found && 100 * cumulative >= 99 * n) p99 = level, p99_found = true;
  }
  // The stretch spans at least 16 levels within 0..255: a page of one level
  // near white (a blank white page) must stay white, not drop to black.
  const int white = std::min(255, std::max(p99, black + 16));
  black = std::min(black, white - 16);
  Image levelled{w, h, 1, std::vector<std::uint8_t>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const float t = std::clamp(static_cast<float>(flat[i] - black) / static_cast<float>(white - black), 0.0F, 1.0F);
    levelled.pixels[i] = static_cast<std::uint8_t>(std::clamp(255.0F * std::pow(t, 1.6F), 0.0F, 255.0F));
  }
  const Image soft = gaussian_blur(levelled, 5, 1.0F);
  for (std::size_t i = 0; i < n; ++i) {
    const int value = levelled.pixels[i], d = value - soft.pixels[i];
    if (std::abs(d) > 6) levelled.pixels[i] = static_cast<std::uint8_t>(std::clamp(value + d, 0, 255));
  }
  return levelled;
}

Result<std::vector<pdf::PageJpeg>> enhance_scan_pages(const pdf::PdfiumDocument& doc,
                                                      const std::vector<std::uint16_t>& pages) {
  std::vector<pdf::PageJpeg> result;
  for (std::uint16_t index : pages) {
    auto bitmap = pdf::render_page_bitmap(doc, index, 3200, 200);
    if (!bitmap) return std::unexpected(bitmap.error());
    const Image grey = enhance_scan(Image{bitmap->width, bitmap->height, 3, std::move(bitmap->pixels)});
    Image rgb{grey.width, grey.height, 3, std::vector<std::uint8_t>(grey.pixels.size() * 3)};
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
      rgb.pixels[i * 3] = rgb.pixels[i * 3 + 1] = rgb.pixels[i * 3 + 2] = grey.pixels[i];
    }
    auto jpeg = pdf::encode_jpeg(rgb, 82);
    if (!jpeg) return std::unexpected(pdf::EngineError::internal("encodage JPEG impossible"));
    result.push_back({std::move(*jpeg), grey.width, grey.height, index});
  }
  return result;
}

std::optional<CropMargins> margins_of_image(const Image& rgb, float scale, std::uint16_t page) {
  const std::uint32_t w = rgb.width, h = rgb.height;
  std::vector<std::uint32_t> rows(h, 0), cols(w, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (luma(&rgb.pixels[(static_cast<std::size_t>(y) * w + x) * 3]) < 200) ++rows[y], ++cols[x];
    }
  }
  const auto content = [](std::uint32_t count) { return count >= 2; };
  const auto r0 = std::find_if(rows.begin(), rows.end(), content);
  const auto c0 = std::find_if(cols.begin(), cols.end(), content);
  if (r0 == rows.end() || c0 == cols.end()) return std::nullopt;
  const auto r1 = std::find_if(rows.rbegin(), rows.rend(), content);
  const auto c1 = std::find_if(cols.rbegin(), cols.rend(), content);
  const auto first_row = static_cast<float>(r0 - rows.begin()), first_col = static_cast<float>(c0 - cols.begin());
  const auto last_row = static_cast<float>(rows.rend() - r1 - 1), last_col = static_cast<float>(cols.rend() - c1 - 1);
  const auto edge = [&](float pixels) { return std::max(0.0F, pixels / scale - 8.0F); };
  return CropMargins{page, edge(first_col), edge(static_cast<float>(h) - 1 - last_row),
                     edge(static_cast<float>(w) - 1 - last_col), edge(first_row)};
}

Result<std::vector<CropMargins>> find_content_margins(const pdf::PdfiumDocument& doc,
                                                      const std::vector<std::uint16_t>& pages) {
  std::vector<CropMargins> result;
  for (std::uint16_t index : pages) {
    auto bitmap = pdf::render_page_bitmap(doc, index, 1200, 72);
    if (!bitmap) return std::unexpected(bitmap.error());
    auto margins =
        margins_of_image(Image{bitmap->width, bitmap->height, 3, std::move(bitmap->pixels)}, bitmap->scale, index);
    if (margins) result.push_back(*margins);
  }
  return result;
}

}  // namespace kavro::scan
