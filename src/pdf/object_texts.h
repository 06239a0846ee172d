// The text of every text object of a page, read in one pass over the page's
// characters. PDFium answers one object's text by walking all characters of
// the page, so asking object by object costs objects × characters.
#pragma once

#include <unordered_map>
#include <vector>

#include "pdf/blocks.h"
#include "pdf/pdfium.h"

namespace kavro::pdf {

class ObjectTexts {
 public:
  // Reads `text_page` (a text page of the page the objects belong to) whole.
  ObjectTexts(const PdfiumCall& api, FPDF_TEXTPAGE text_page, TextOrder order = TextOrder::pdfium);

  // The object's text in UTF-16 units, as FPDFTextObj_GetText gives it
  // without its terminator; empty for an object with no character.
  const std::vector<unsigned short>& of(FPDF_PAGEOBJECT object) const;

 private:
  struct Glyph {
    char32_t code = 0;  // 0: a line break
    float x = 0;
    std::int64_t line = 0;
  };
  struct Text {
    std::vector<unsigned short> units;
    std::vector<Glyph> glyphs;      // TextOrder::drawn only
    std::size_t marks_through = 0;  // characters other than a space up to and with its latest
    float line_y = 0;               // the origin that last started a line
  };
  std::unordered_map<FPDF_PAGEOBJECT, Text> texts_;
};

}  // namespace kavro::pdf
