// The redaction stage of a save: what the zones touch is cut out of the zone
// pages and pictures of the pages drawn by PDFium (the zones painted) take
// its place, and the text that lay under them is returned so that the
// object-model stage can scrub it from the rest of the file.
#pragma once

#include <string>
#include <vector>

#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

// Reads `input`; writes to `output` a document of the burnt zone pages alone,
// in ascending page order (the object-model stage puts their content back
// into the whole document, so nothing here costs more with its size). The
// terms are sorted, lower-case, without duplicates. A zone page that PDFium
// writes again (kept_content could not cut it) whose `contents` (when
// given) draw only what PDFium writes as it was is not read back after it
// is written. With `pictures`, the pictures put back are added there,
// compressed, and the output holds stand-ins for them.
Result<ReadUnder> redact_by_rendering(const std::string& input, const std::string& output,
                                      const std::vector<RedactZone>& zones, const PageContents& contents = {},
                                      ZonePictures* pictures = nullptr);

}  // namespace kavro::pdf
