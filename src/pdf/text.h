// Page text and characters of the open document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/document.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;
struct fpdf_page_t__;
struct fpdf_pageobject_t__;

// PDFium reads a hyphen that ends a line inside a word as U+0002, with no
// line break after it ("infor-" / "mation" reads "infor\x02mation"). The
// characters of a page give it as a soft hyphen (U+00AD): a hyphen drawn
// only because the line breaks there, which a word may be read with or
// without.
inline constexpr char32_t kLineEndHyphen = 0x02;
inline constexpr char32_t kSoftHyphen = 0xAD;

// The whole text of the visible page, UTF-8, at most 2,000,000 bytes, with
// accents drawn apart joined into their letters.
Result<std::string> page_text(const PdfiumDocument& doc, std::uint16_t index);

// The characters of the page as read_page_chars gives them, lines parted by
// CR LF, at most 2,000,000 bytes: the text of a page whose right-to-left
// lines PDFium may give in the order they were drawn.
Result<std::string> reading_text(const PdfiumDocument& doc, std::uint16_t index);

// Characters with their boxes on the displayed page (top-left origin, points),
// in PDFium's order, at most `cap` of them; an accent drawn apart is read
// into its letter, which keeps its own box, and a hyphen that ends a line
// inside a word as a soft hyphen. A line that holds right-to-left letters
// comes in reading order, its characters where they were drawn.
Result<std::vector<ipc::Ch>> read_page_chars(const PdfiumDocument& doc, std::uint16_t index, std::uint64_t cap);

// Every glyph as drawn, accents apart, of a page already loaded.
Result<std::vector<ipc::Ch>> page_chars(fpdf_page_t__* page, std::uint64_t cap);
// The characters of `page` placed as on a page of box `box`.
Result<std::vector<ipc::Ch>> page_chars(fpdf_page_t__* page, const PageBox& box, std::uint64_t cap);

// Where a character comes from: the text object that shows it and, for a
// glyph PDFium cannot name (it reads its code, a control character, or a
// replacement character), what it read.
struct CharSource {
  fpdf_pageobject_t__* object = nullptr;
  std::uint32_t unnamed = 0;  // 0: named
};
// The same, those glyphs included (with an empty text), in reading order as
// read_page_chars gives them, and where each character comes from, one
// source a character (none for a space set between two words).
Result<std::vector<ipc::Ch>> page_chars(fpdf_page_t__* page, const PageBox& box, std::uint64_t cap,
                                        std::vector<CharSource>& sources);

}  // namespace kavro::pdf
