// Pictures under a zone that are drawn elsewhere too (a cropped copy of a
// photo, the photo drawn again on the zone page or through a form on another
// page): burning a zone page takes its drawing away, not the picture. The
// samples a zone covered that no drawing shows are painted over in the
// picture itself, in the zone's colour, so that no reader takes them out of
// the file; those some drawing shows stay, since the user sees them there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <utility>
#include <vector>

#include "pdf/annot/helpers.h"
#include "pdf/pdfium.h"
#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfObjects;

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

// The samples of a `width` x `height` picture drawn through `ctm` that lie
// in `box` (x0, y0, x1, y1 in page space), a sample counted when any part of
// it does; nothing when none does.
std::optional<SampleArea> picture_samples_in(const FsMatrix& ctm, const std::array<float, 4>& box, int width,
                                             int height);

// Whether `area` touches every sample of a `width` x `height` picture.
bool covers_all(const SampleArea& area, int width, int height);

// The size of a picture that can be painted over in its own data: not a
// stencil, without a colour key or transparency in its samples.
std::optional<std::pair<int, int>> paintable_picture(QPDFObjectHandle picture);

// A new picture of `qpdf`: `picture` with the samples of `areas` painted in
// their zone's colour, in its own colour space and kind of data where it
// can (a JPEG written again once at its quality, one bit a sample kept),
// with a painted soft mask of its own; nothing when it cannot be decoded.
std::optional<QPDFObjectHandle> painted_copy(QPDF& qpdf, QPDFObjectHandle picture,
                                             const std::vector<SampleArea>& areas);

}  // namespace kavro::pdf
