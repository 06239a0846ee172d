// The invisible text layer of recognised pages: text in rendering mode 3
// written over each page, so a scan becomes searchable and selectable while
// it looks as before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// One recognised line: (x, y) the top-left corner of its upright rectangle in
// points from the top-left corner of the displayed page, y downward.
struct OcrLine {
  std::string text;  // UTF-8, never empty, trimmed
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const OcrLine&) const = default;
};

// The lines of one page, in reading order; `page` counted from 0.
struct OcrPage {
  std::vector<OcrLine> lines;
  std::uint16_t page = 0;
  bool operator==(const OcrPage&) const = default;
};

// The whole file parsed; every failure (open, read, parse, encrypted) is
// unsupported. Renumbers documents whose largest object number is above
// 8,000,000.
Result<PdfObjects> load_pdf_path(const std::string& path);

// `source` with one Helvetica font object added and the lines of each page
// written as invisible text, saved to `dest`. An index beyond the pages is
// corrupted; a page without a readable box gets no text. On failure `dest`
// may be partial; the caller removes it.
Status add_ocr_text_layer(const std::string& source, const std::string& dest, const std::vector<OcrPage>& pages);

// The same on a document already read: one Helvetica font object added.
Status write_ocr_layer(PdfObjects& doc, const std::vector<OcrPage>& pages);

// The text operators of `lines` for a page whose displayed height is
// `displayed_height` points, in a space with its origin at the bottom-left
// corner of the displayed page, using the Helvetica (WinAnsi) font resource
// `font`. For pages built by other writers; starts with "BT 3 Tr\n", ends
// with "ET\n".
std::string ocr_text_operators(const std::vector<OcrLine>& lines, std::string_view font, float displayed_height);

}  // namespace kavro::pdf
