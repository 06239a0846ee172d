// The redaction stage of a save: the zones are burnt into the page pictures
// through PDFium, and the text that lay under them is returned so that the
// object-model stage can scrub it from the rest of the file.
#pragma once

#include <string>
#include <vector>

#include "pdf/mod/zones.h"
#include "pdf/result.h"

namespace kavro::pdf {

// Reads `input`, writes the burnt document to `output`; the terms are sorted,
// lower-case, without duplicates.
Result<RedactionTerms> redact_by_rendering(const std::string& input, const std::string& output,
                                           const std::vector<RedactZone>& zones);

}  // namespace kavro::pdf
