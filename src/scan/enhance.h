// Scan clean-up (the paper background divided out, levels stretched,
// mid-tones darkened, strokes sharpened) and the measure of the empty margins
// around a page's content.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/compress/image_codec.h"
#include "pdf/result.h"
#include "pdf/save/page_images.h"
#include "pdf/scan/scan_edits.h"

namespace kavro::pdf {
class PdfiumDocument;
}

namespace kavro::scan {

using pdf::Result;

// RGB in, grey out, same size. Never fails.
pdf::Image enhance_scan(const pdf::Image& rgb);

// Each page rendered at 200 dpi (3,200 px at most), enhanced and encoded as a
// grey-in-RGB JPEG at quality 82, in input order.
Result<std::vector<pdf::PageJpeg>> enhance_scan_pages(const pdf::PdfiumDocument& doc,
                                                      const std::vector<std::uint16_t>& pages);

using pdf::CropMargins;

// The margins of an RGB image `scale` pixels per point; none without content
// (rows and columns of at least two dark pixels).
std::optional<CropMargins> margins_of_image(const pdf::Image& rgb, float scale, std::uint16_t page);

// At most one record a page, in input order; blank pages have none.
Result<std::vector<CropMargins>> find_content_margins(const pdf::PdfiumDocument& doc,
                                                      const std::vector<std::uint16_t>& pages);

}  // namespace kavro::scan
