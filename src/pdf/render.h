// Page rendering: a JPEG at a requested width for the page view, and an RGB
// bitmap at a resolution for the scan, OCR and QR-bill features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/handles.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

struct PageBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, RGB, top row first
  float scale = 0;                   // pixels per point
};

// A page drawn as displayed into a bitmap whose bytes run R, G, B, A
// (`stride` bytes a row, top row first); the pixels live with the bitmap.
struct DrawnPage {
  BitmapHandle bitmap;
  int width = 0;
  int height = 0;
  int stride = 0;
  std::uint8_t* pixels = nullptr;
};

// A part of a page drawing: from `x`, `y` (from the top-left corner, in the
// drawing's pixels), `width` x `height` pixels.
struct PixelWindow {
  int x = 0, y = 0, width = 0, height = 0;
};

// Exactly `width` x `height` pixels on white of `page`, page `index` of
// `doc`, form fields drawn on top; annotations only when asked. With
// `reuse`, the pixels live in that buffer (grown as needed), so pages drawn
// one after another share one allocation. With `window`, only that part of
// the drawing is made (the bitmap has its size); PDFium then leaves out what
// lies outside it. A page the document's guard refuses is not drawn
// (PdfiumDocument::drawable).
Result<DrawnPage> draw_page_pixels(const PdfiumDocument& doc, fpdf_page_t__* page, std::uint16_t index, int width,
                                   int height, bool annotations, std::vector<std::uint8_t>* reuse = nullptr,
                                   const PixelWindow* window = nullptr);

// The bytes of one baseline JPEG (quality 88, no chroma subsampling).
Result<std::string> render_page_jpeg(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width);

// Renders at `dpi`, at most `max_width` pixels wide (at least 16).
Result<PageBitmap> render_page_bitmap(const PdfiumDocument& doc, std::uint16_t index, std::int32_t max_width,
                                      float dpi);

}  // namespace kavro::pdf
