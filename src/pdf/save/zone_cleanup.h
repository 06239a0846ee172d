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
Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones);

}  // namespace kavro::pdf
