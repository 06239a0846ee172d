// While a page is drawn, the text of its annotations' popups is kept short.
// PDFium makes a popup for every annotation of most kinds that has a text
// (/Contents) and lays that whole text out each time it lists the page's
// annotations, although it draws a popup only when a user opens it, which a
// drawing here never does: a note of megabytes cost a minute and most of a
// gigabyte for nothing.
#pragma once

#include <string>
#include <vector>

#include "pdf/pdfium.h"

namespace kavro::pdf {

class ShortPopupTexts {
 public:
  // Cuts the longer texts of `page`'s annotations; the destructor puts them
  // back, so the document itself is unchanged once the drawing is over.
  ShortPopupTexts(const PdfiumCall& api, FPDF_PAGE page);
  ~ShortPopupTexts();
  ShortPopupTexts(const ShortPopupTexts&) = delete;
  ShortPopupTexts& operator=(const ShortPopupTexts&) = delete;

 private:
  struct Kept {
    int index = 0;
    std::vector<unsigned short> text;  // UTF-16, terminator included
  };
  const PdfiumCall& api_;
  FPDF_PAGE page_;
  std::vector<Kept> kept_;
};

}  // namespace kavro::pdf
