// Putting the drawn area of a Swiss QR bill (210 x 105 mm of content naming
// the fonts QH, QB and QZ) on a document: over the bottom of an A4-wide page
// or on a new A4 page after the last one. An area that embeds registry faces
// goes in as a form of its own, whose font names cannot meet the page's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/glyph_text.h"
#include "pdf/result.h"

namespace kavro::pdf {

// Where the bill goes: "bottom" of page `page`, or a "new" last page; any
// other place is unsupported.
Status place_bill_area(const std::string& source, const std::string& output, const GlyphDrawing& area,
                       std::string_view place, std::uint16_t page);

}  // namespace kavro::pdf
