#include "pdf/decorate/bill_strip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pdf/document.h"
#include "pdf/pdfium.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

// The bill area's 105 mm and the cutting note drawn 2 pt above it (7 pt text).
constexpr float kBandPoints = 105 / 25.4F * 72 + 12;
constexpr float kPixelsPerPoint = 100.0F / 72.0F;
// A channel below this is ink a reader sees: grey text, a hairline drawn
// softly; a pale tint or a scanner's grey paper stays above it.
constexpr int kInkLevel = 200;
// Fewer ink pixels than this are specks (a scanned page's dust), not content.
constexpr int kMinInkPixels = 8;

}  // namespace

Result<bool> bill_band_shows_content(const PdfiumDocument& doc, std::uint16_t index) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  if (page_box(page->get()).rotation != 0) return false;
  float w = 0, h = 0;
  {
    auto api = pdfium();
    w = api->FPDF_GetPageWidthF(page->get());
    h = api->FPDF_GetPageHeightF(page->get());
  }
  if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return fail(ErrorCode::corrupted);
  const int width = std::max(1, static_cast<int>(std::lround(w * kPixelsPerPoint)));
  const int height = std::max(1, static_cast<int>(std::lround(h * kPixelsPerPoint)));
  const int band = std::min(height, static_cast<int>(std::ceil(kBandPoints * kPixelsPerPoint)));
  const PixelWindow window{0, height - band, width, band};
  auto drawn = draw_page_pixels(doc, page->get(), index, width, height, true, nullptr, &window);
  if (!drawn) return fail(drawn.error());
  int ink = 0;
  for (int y = 0; y < drawn->height; ++y) {
    const std::uint8_t* pixel = drawn->pixels + static_cast<std::ptrdiff_t>(y) * drawn->stride;
    for (int x = 0; x < drawn->width; ++x, pixel += 4) {
      if (std::min({pixel[0], pixel[1], pixel[2]}) < kInkLevel && ++ink >= kMinInkPixels) return true;
    }
  }
  return false;
}

}  // namespace kavro::pdf
