// What a kept zone page draws through resources that PDFium lists no object
// of: the cell of a tiling pattern, the group of a soft mask, the glyph
// procedures of a Type 3 font. A cell drawn once over the page and a mask's
// group that a zone meets are cut as a form is, in their own space (the
// pattern's matrix, the place the mask was set), and the page takes the cut
// copy under the use the zone meets; a cell repeated over the page shows
// nothing the zone hides and stays. A Type 3 font keeps only the glyph
// procedures of the codes its text left still shows.
#pragma once

#include <array>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/affine.h"
#include "pdf/content_use.h"
#include "pdf/result.h"
#include "pdf/save/kept_content.h"

namespace kavro::pdf {

// A new stream of `qpdf`: `original`'s dictionary, `content` its data,
// deflated. Throws std::bad_alloc where memory runs out.
QPDFObjectHandle content_copy(QPDF& qpdf, QPDFObjectHandle original, std::string_view content);

// A drawing that a page reaches but PDFium lists no object of (a tiling
// pattern's cell, a soft mask's group, a Type 3 glyph's procedure), `stream`
// read in `scope` and drawn through `to_page`, cut out of `zones` (page
// space) as a form is: a new stream of `qpdf`, its dictionary the
// original's, its content keeping only what lies outside the zones (the
// forms and pictures within it cut and painted too; a text it shows there
// goes whole). Null when nothing of it meets a zone; nothing when it cannot
// be cut.
std::optional<QPDFObjectHandle> cut_drawing(QPDF& qpdf, QPDFObjectHandle stream, const Scope& scope,
                                            const Affine& to_page, const std::vector<ZoneBox>& zones);

// `content` (the page's kept content, drawn in the page's space) and
// `resources` (the page's own, a copy it alone holds) changed in place to
// draw the cut copies. A coloured cell or a mask's group that cannot be cut
// is drawn as a picture of its box with the zones painted
// (container_picture.h; `scratch` a path it may write and removes). Fails,
// and nothing is to be written, where a drawing a zone meets can be neither:
// it would keep what the zone hid.
Status cut_page_containers(QPDF& qpdf, std::string& content, QPDFObjectHandle resources,
                           const std::array<float, 4>& page_box, const std::vector<ZoneBox>& zones,
                           const std::string& scratch);

}  // namespace kavro::pdf
