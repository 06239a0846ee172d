// The texts that marked-content spans of the zone pages give readers in place
// of their glyphs (a replacement text, an alternate description, an
// expansion), where their property lists are written into the content: a
// redacted word in them is masked as it is everywhere else in the file.
// Property lists named from the resources are objects of the file, which the
// scrub masks with the rest.
#pragma once

#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

// Rewrites the content of each zone page whose inline property lists hold a
// term, as one stream (in the first of its streams); the rest of the content
// stays byte for byte.
Status mask_span_texts(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                       const RedactionTerms& terms);

}  // namespace kavro::pdf
