#include "pdf/object_texts.h"

#include <cmath>

#include "pdf/accents.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
// PDFium builds an object's text from the page's characters in order: its
// own characters; one space when a space of another object follows one of
// them directly; and a line break before one of them that comes after a
// character other than a space of another object, on another line. Every
// object's share of that walk is kept here at once; between two of its
// characters only whether anything came, and whether it was all spaces,
// matters. An accent drawn apart is read into its letter, as if PDFium had
// seen the accented letter alone.
ObjectTexts::ObjectTexts(const PdfiumCall& api, FPDF_TEXTPAGE text_page) {
  const AccentJoins accents(api, text_page);
  const int count = api->FPDFText_CountChars(text_page);
  std::size_t marks = 0;  // characters other than a space before the current one
  FPDF_PAGEOBJECT previous = nullptr;
  for (int index = 0; index < count; ++index) {
    if (accents.joined(index)) continue;
    const char32_t code = accents.read_as(index, api->FPDFText_GetUnicode(text_page, index));
    FPDF_PAGEOBJECT object = api->FPDFText_GetTextObject(text_page, index);
    if (object != previous && previous != nullptr && code == ' ') texts_[previous].units.push_back(' ');
    if (object != nullptr) {
      Text& text = texts_[object];
      // Something other than a space came since its latest character (before its first).
      if (marks > text.marks_through) {
        double x = 0, y = 0;
        if (!api->FPDFText_GetCharOrigin(text_page, index, &x, &y)) y = 0;
        const auto origin = static_cast<float>(y);
        if (std::fabs(text.line_y - origin) > 0) {
          text.line_y = origin;
          if (!text.units.empty()) text.units.insert(text.units.end(), {'\r', '\n'});
        }
      }
      if (code != 0) append_utf16(text.units, code);
      text.marks_through = marks + (code != ' ' ? 1 : 0);
    }
    if (code != ' ') ++marks;
    previous = object;
  }
}

const std::vector<unsigned short>& ObjectTexts::of(FPDF_PAGEOBJECT object) const {
  static const std::vector<unsigned short> kNone;
  const auto found = texts_.find(object);
  return found == texts_.end() ? kNone : found->second.units;
}

}  // namespace kavro::pdf
