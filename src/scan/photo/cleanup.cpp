/*
 * Turns a loaded photo into a page image. process_photo straightens it if asked, then takes one of
 * two paths: the grey one blurs, enhances and stretches the tones, the colour one scales every
 * pixel by the paper brightness estimated around it.
 */
#include "scan/photo/cleanup.h"

#include <algorithm>

#include "scan/enhance.h"

namespace kavro::scan {
namespace {

// The paper brightness around every pixel: maxima of a reduced copy (so text
// strokes drop out), smoothed and enlarged back to full size.
Image paper_estimate(const Image& grey, std::uint32_t reduction, std::uint32_t radius) {
  const std::uint32_t w = std::max(grey.width / reduction, 1u), h = std::max(grey.height / reduction, 1u);
  const Image peaks = window_max(pdf::resample_triangle(grey, w, h), radius);
  return pdf::resample_triangle(gaussian_blur(peaks, 11, 2.0f), grey.width, grey.height);
}

Image grey_clean_up(const Image& rgb) {
  Image soft = gaussian_blur(rgb, 3, 0.8f);
  Image grey = enhance_scan(soft);
  // Levels from 200 up become white and darker ones are stretched over the full range: 100 becomes
  // 127 and 199 becomes 253.
  for (std::uint8_t& v : grey.pixels) {
    v = v >= 200 ? 255 : static_cast<std::uint8_t>(255.0f * static_cast<float>(v) / 200.0f);
  }
  return grey;
}

}  // namespace

Image even_out_lighting(const Image& rgb) {
  const Image bg = paper_estimate(luma(rgb), 16, 2);
  Image out = rgb;
  for (std::size_t i = 0; i < bg.pixels.size(); ++i) {
    // The floor of 60 limits the gain in dark areas: where the estimate is 40, a sample of 30
    // becomes 122 instead of 183.
    const float paper = static_cast<float>(std::max<std::uint8_t>(bg.pixels[i], 60));
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = 245.0f * static_cast<float>(rgb.pixels[3 * i + c]) / paper;
      out.pixels[3 * i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return out;
}

ProcessedPhoto process_photo(const Image& photo, bool straighten, std::string_view mode) {
  Straightened sheet = straighten ? straighten_sheet(photo) : Straightened{photo, false};
  if (mode == "gray") return {grey_clean_up(sheet.image), sheet.found};
  return {even_out_lighting(sheet.image), sheet.found};
}

}  // namespace kavro::scan
