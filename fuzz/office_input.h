// The input of the Word, Excel and PowerPoint conversion targets, and the
// conversion they run. An input is a ZIP package as it stands ("PK" first),
// or readable parts zipped here: lines "== <part name>", each followed by the
// part's text up to the next such line. Parts reach the converters intact
// that way, where mutations of a package's bytes would mostly break its
// checksums.
#pragma once

#include <string_view>

#include "convert/to_pdf.h"

namespace kavro::fuzz {

// Converts the input, from memory, as the engine does: the format's
// converter, then the finished PDF (fonts embedded, file written).
void convert_office_input(std::string_view input, convert::Converter format);

}  // namespace kavro::fuzz
