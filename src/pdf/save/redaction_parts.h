// The parts of the redaction stage that stand on their own: reading the
// terms under the zones, and merging the rectangles put back as pixels.
#pragma once

#include <string_view>
#include <vector>

#include "pdf/result.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

class PdfiumDocument;
struct fpdf_page_t__;

// Lower-case words and zone texts under the zones, 3 characters or more,
// sorted by code point, without duplicates; too_large past the bounds of
// settle_terms.
Result<RedactionTerms> collect_redaction_terms(const PdfiumDocument& doc, const std::vector<RedactZone>& zones);

// Adds the terms of one text read under a zone: its lower-cased words of 3
// characters or more (without the marks at their ends), the words that runs
// of single letters or digits spell, and the whole of it, as read and with
// those runs spelt.
void add_text_terms(std::string_view text, RedactionTerms& terms);

// Sorts by code point and drops duplicates; too_large when more terms, or
// more of their bytes, are left than the scrub takes (none is ever dropped,
// whatever its length).
Status settle_terms(RedactionTerms& terms);

// A rectangle in page space.
struct SpaceRect {
  float left = 0, bottom = 0, right = 0, top = 0;
};

// Merges until no two overlap with a positive area; above 2000 rectangles,
// their bounding box takes their place.
void merge_overlapping(std::vector<SpaceRect>& rects);

// Whether PDFium's content writer gives back every object of a page whose
// content is `content` as it was drawn: paths and text in grey or RGB
// colours, nothing else (no colour spaces, images, forms, shadings or
// graphics states), and no damage.
bool written_as_drawn(std::string_view content);

// Whether a character of the page may lie under one of the zones (on the
// displayed page): some text, or a form that may hold text, whose box
// widened by its own height meets a zone, or whose box cannot be read.
bool zones_may_cover_text(fpdf_page_t__* page, const std::vector<const RedactZone*>& zones);

// Whether some occurrence of `text` among the page's characters (white space
// left out, accents drawn apart joined) is shown, in part at least, by a page
// object that meets one of the zones: the burning takes such an object whole.
bool zones_take_text(fpdf_page_t__* page, std::u32string_view text, const std::vector<const RedactZone*>& zones);

}  // namespace kavro::pdf
