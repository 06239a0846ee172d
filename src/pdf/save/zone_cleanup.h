// The object-model part of redaction on the burnt pages: what they still
// carry on the zones (annotations, resources their content no longer uses,
// thumbnails). The words elsewhere in the file are text_scrub's.
#pragma once

#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

// Runs after every page owns its Resources (materialize_page_resources).
//
// With `all_pages_needed` given, an annotation taken off a zone page sets it
// and ends the clean-up at once, instead of reading every page for the
// pop-ups and replies that go with it.
Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                        bool* all_pages_needed = nullptr);

}  // namespace kavro::pdf
