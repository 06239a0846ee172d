// Putting the drawn area of a Swiss QR bill (210 x 105 mm of content naming
// the fonts QH, QB and QZ) on a document: over the bottom of an A4-wide page
// or on a new A4 page after the last one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/result.h"

namespace kavro::pdf {

// Where the bill goes: "bottom" of page `page`, or a "new" last page; any
// other place is unsupported.
Status place_bill_area(const std::string& source, const std::string& output, const std::string& area,
                       std::string_view place, std::uint16_t page);

}  // namespace kavro::pdf
