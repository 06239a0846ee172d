// A tiling pattern's cell or a soft mask's group that a zone meets but the
// cut cannot read (a text in it that also clips, a content it cannot walk)
// goes as a picture of its box, drawn alone by PDFium with the zones
// painted: nothing of it under a zone stays in the file, and outside the
// zones it draws as it did, at the resolution of the zone pages' pictures.
#pragma once

#include <array>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "pdf/affine.h"
#include "pdf/save/kept_content.h"

namespace kavro::pdf {

// `stream` (a cell or a group), its content drawn in the page's space
// through `to_page` (its own /Matrix not applied), within `page_box`, with
// `resources` where it has none of its own: a new stream of `qpdf`, its
// dictionary the original's, that draws a picture of its box with `zones`
// painted. With `backdrop` (a colour operator, "0 g"), the picture is
// opaque, the drawing over that colour (a luminosity mask's group); without,
// it keeps the drawing's coverage as a mask of its own (a cell, an alpha
// mask's group). `scratch` is a path the drawing may write and removes. Nothing
// when PDFium cannot draw it.
std::optional<QPDFObjectHandle> pictured_drawing(QPDF& qpdf, QPDFObjectHandle stream, QPDFObjectHandle resources,
                                                 const Affine& to_page, const std::array<float, 4>& page_box,
                                                 const std::vector<ZoneBox>& zones,
                                                 const std::optional<std::string>& backdrop,
                                                 const std::string& scratch);

}  // namespace kavro::pdf
