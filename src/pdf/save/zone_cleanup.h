// The object-model part of redaction on the burnt pages: what they still
// carry on the zones (annotations, thumbnails). The words elsewhere in the
// file are text_scrub's, the resources nothing draws any more used_resources'.
#pragma once

#include <string>
#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"
#include "pdf/used_resources.h"

namespace kavro::pdf {

class PdfObjects;

// With `referrers` (which gives, for some objects, every object that may
// refer to them), the pop-ups and replies of the annotations taken off the
// zone pages, and what refers to them, are looked for among those instead
// of on every page and in the whole file.
//
// `taken_texts`, when given, receives what the annotations that meet a zone
// show or hold as their value (annotation_texts): it lay under the zone.
Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                        const Referrers* referrers = nullptr, std::vector<std::string>* taken_texts = nullptr);

}  // namespace kavro::pdf
