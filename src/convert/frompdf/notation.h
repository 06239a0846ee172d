// Music notation on a page made into pictures for a Word file. The glyphs of
// a music engraving face (note heads, clefs, rests, accidentals) stand at
// places on a staff drawn with lines: as text they read as stray letters
// ("ª N .N") over many short lines and small tables, and the staff is lost.
// Each area of them becomes a picture of that part of the page, drawn
// without the page's other text; the words inside it (instrument names,
// marks, lyrics) stay text, one line under the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/frompdf/conv_pages.h"
#include "ipc/resp.h"

namespace kavro::pdf {

class PdfiumDocument;

// A face that sets music notation, by its family or base name.
bool notation_face(std::string_view font);

// The page's notation areas (points on the displayed page, grown by the
// lines drawn across them) as pictures drawn from `doc`'s page `index`,
// added to `page.images`; their glyphs leave `page.blocks` and the words
// inside each area become one block under its picture. `budget` is the
// picture bytes the document has left; the page is left as it was when
// an area cannot be drawn.
void picture_notation(const PdfiumDocument& doc, std::uint16_t index, ConvPage& page, std::uint64_t& budget);

}  // namespace kavro::pdf
