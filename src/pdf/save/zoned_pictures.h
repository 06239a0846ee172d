// Pictures under a zone that are drawn elsewhere too (a cropped copy of a
// photo, the photo drawn again on the zone page or through a form on another
// page): burning a zone page takes its drawing away, not the picture. The
// samples a zone covered that no drawing shows are painted over in the
// picture itself, in the zone's colour, so that no reader takes them out of
// the file; those some drawing shows stay, since the user sees them there.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

// Samples of a picture, columns x0..x1 and rows y0..y1 (ends excluded, row
// 0 at the top), and whether a zone painted in white covered them.
struct SampleArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool white = false;
};

// The pictures (objects of the document, by number and generation) drawn
// on the zone pages, each with its samples that lay under a zone.
using ZonedSamples = std::map<std::pair<std::uint32_t, std::uint16_t>, std::vector<SampleArea>>;

// Read from the zone pages' content before they are burnt; `stored`, when
// set, gives what a zone page draws as the file stores it. A page whose
// content cannot be read adds nothing.
Result<ZonedSamples> zoned_samples(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                                   const PageContents& stored = {});

// Once the zone pages are burnt: every picture of `zoned` that one of
// `drawers` (the pages that may draw it) still draws loses the samples
// under its zones that none of them shows. A picture drawn where its place
// is not followed (a pattern, a glyph, a soft mask, an appearance), or with
// a mask of its own, stays as it is; so do all of them when a drawer cannot
// be read whole.
Status paint_zoned_samples(PdfObjects& doc, const std::vector<ipc::ObjectRef>& drawers, const ZonedSamples& zoned);

}  // namespace kavro::pdf
