// Whether the bottom of a page is free for a QR bill: the payment part covers
// the bottom 105 mm with white, so whatever the page shows there (text,
// drawings, pictures, annotations) would be lost under it.
#pragma once

#include <cstdint>

#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

// True when the page as displayed shows anything in the band a bill area
// drawn at its bottom would cover (its 105 mm and the cutting note above
// them): the band drawn with annotations and form fields, at 100 pixels per
// inch, holds a few pixels that are clearly not white. A turned page is not
// looked at: no bill goes there. Corrupted for a page PDFium cannot load;
// too_large when the band takes too long to draw.
Result<bool> bill_band_shows_content(const PdfiumDocument& doc, std::uint16_t index);

}  // namespace kavro::pdf
