// Writing the outcome of a scan operation: the invisible text layer, pages
// replaced by their enhanced images, CropBoxes cut to the content, facing
// pages split in two. The output is replaced by one verified rename.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pdf/document.h"
#include "pdf/result.h"
#include "pdf/save/page_images.h"
#include "pdf/scan/ocr_layer.h"

namespace kavro::pdf {

// Points of empty space at each edge of the displayed page.
struct CropMargins {
  std::uint16_t page = 0;
  float left = 0, bottom = 0, right = 0, top = 0;
};

// Pages replaced by their enhanced pictures, with the invisible text they
// held put back over them.
struct EnhancedPages {
  std::vector<PageJpeg> images;
  std::vector<OcrPage> text;
};

struct SplitPages {};
using ScanEdit = std::variant<std::vector<OcrPage>, EnhancedPages, std::vector<CropMargins>, SplitPages>;

struct ScanJob {
  ScanEdit edit;
  std::string source;
  std::vector<std::uint16_t> pages;  // sorted, no repeats
};

// The new CropBox of a page whose effective box is `box` and rotation
// `rotation`, or none when less than 36 points would remain.
std::optional<std::array<float, 4>> autocrop_box(const std::array<float, 4>& box, std::uint16_t rotation,
                                                 const CropMargins& margins);

// Left and right halves of the displayed page, as unrotated boxes.
std::pair<std::array<float, 4>, std::array<float, 4>> split_halves(const std::array<float, 4>& box,
                                                                   std::uint16_t rotation);

// The invisible text (rendering modes 3 and 7) of the page, one line per
// text object, placed where it lies on the displayed page.
Result<OcrPage> invisible_text(const PdfiumDocument& doc, std::uint16_t index);

Status apply_scan_op(const std::string& out, std::uint16_t expected_pages, const ScanJob& job);

}  // namespace kavro::pdf
