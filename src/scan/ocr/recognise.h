// Page OCR: each page rendered at 300 dpi, its text boxes detected, each box
// cut out as a straight strip, recognised and decoded into a line of text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/compress/image_codec.h"
#include "pdf/render.h"
#include "pdf/result.h"
#include "pdf/scan/ocr_layer.h"
#include "scan/ocr/engine.h"

namespace kavro::pdf {
class PdfiumDocument;
}

namespace kavro::scan {

struct TextBox;

// One decoded line: its text trimmed and its mean confidence.
struct Decoded {
  std::string text;
  float confidence = 0;
};

// The box cut out of `image` (RGB) as a straight strip.
pdf::Image cut_strip(const pdf::Image& image, const TextBox& box);
// The model input width for a strip of `cw` x `ch` at `height` rows.
std::uint32_t recognition_width(std::uint32_t height, std::uint32_t cw, std::uint32_t ch);
// Greedy CTC decoding of batch 0 of an [N, T, C] output.
Decoded decode_ctc(TensorView output, const std::vector<std::string>& classes);
// Heights 48 then 32; the error of the second when both fail.
Result<Decoded> recognise_strip(const OcrEngine& engine, const pdf::Image& strip);

// One OcrPage per recognised page, in input order. Unless `force`, a page
// that already has text is skipped (no record). The first error ends the call.
Result<std::vector<pdf::OcrPage>> ocr_pages(const pdf::PdfiumDocument& doc, const OcrEngine& engine,
                                            const std::vector<std::uint16_t>& pages, bool force);

// The lines of one page image (RGB, its `scale` in pixels per point), in
// points from its top-left corner, in reading order. Lines are recognised on
// a few threads at once, as many as idle cores allow.
Result<std::vector<pdf::OcrLine>> recognise_page_image(const OcrEngine& engine, pdf::PageBitmap image);

}  // namespace kavro::scan
