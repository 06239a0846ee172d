// What a kept zone page draws through resources that PDFium lists no object
// of: the cell of a tiling pattern, the group of a soft mask, the glyph
// procedures of a Type 3 font. A cell drawn once over the page and a mask's
// group that a zone meets are cut as a form is, in their own space (the
// pattern's matrix, the place the mask was set), and the page takes the cut
// copy under the use the zone meets; a cell repeated over the page shows
// nothing the zone hides and stays. A Type 3 font keeps only the glyph
// procedures of the codes its text left still shows.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "pdf/result.h"
#include "pdf/save/kept_content.h"

namespace kavro::pdf {

// `content` (the page's kept content, drawn in the page's space) and
// `resources` (the page's own, a copy it alone holds) changed in place to
// draw the cut copies. Fails, and nothing is to be written, where a drawing a
// zone meets cannot be cut: it would keep what the zone hid.
Status cut_page_containers(QPDF& qpdf, std::string& content, QPDFObjectHandle resources,
                           const std::array<float, 4>& page_box, const std::vector<ZoneBox>& zones);

}  // namespace kavro::pdf
