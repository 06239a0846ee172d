// Page rendering: a JPEG at a requested width for the page view, and an RGB
// bitmap at a resolution for the scan, OCR and QR-bill features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

struct PageBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, RGB, top row first
  float scale = 0;                   // pixels per point
};

// The bytes of one baseline JPEG (quality 88, no chroma subsampling).
Result<std::string> render_page_jpeg(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width);

// Renders at `dpi`, at most `max_width` pixels wide (at least 16).
Result<PageBitmap> render_page_bitmap(const PdfiumDocument& doc, std::uint16_t index, std::int32_t max_width,
                                      float dpi);

}  // namespace kavro::pdf
