// The object-model part of redaction: what the burnt pages still carry on
// the zones (annotations, unused resources, thumbnails) and the redacted
// words elsewhere in the file.
#pragma once

#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/mod/zones.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// Runs after every page owns its Resources (materialize_page_resources).
Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones);

// Removes the terms from the document's strings and drops what may repeat
// them (document information and the like).
Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms);

}  // namespace kavro::pdf
