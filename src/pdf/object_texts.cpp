#include "pdf/object_texts.h"

#include <cmath>

namespace kavro::pdf {
namespace {

void append_utf16(std::vector<unsigned short>& out, unsigned int code) {
  if (code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x10000) {
    out.push_back(static_cast<unsigned short>(code));
    return;
  }
  code -= 0x10000;
  out.push_back(static_cast<unsigned short>(0xD800 + (code >> 10)));
  out.push_back(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
}

}  // namespace

// PDFium builds an object's text from the page's characters in order: its
// own characters; one space when a space of another object follows one of
// them directly; and a line break before one of them that comes after a
// character other than a space of another object, on another line. Every
// object's share of that walk is kept here at once; between two of its
// characters only whether anything came, and whether it was all spaces,
// matters.
ObjectTexts::ObjectTexts(const PdfiumCall& api, FPDF_TEXTPAGE text_page) {
  const int count = api->FPDFText_CountChars(text_page);
  std::size_t marks = 0;  // characters other than a space before the current one
  FPDF_PAGEOBJECT previous = nullptr;
  for (int index = 0; index < count; ++index) {
    FPDF_PAGEOBJECT object = api->FPDFText_GetTextObject(text_page, index);
    const unsigned int code = api->FPDFText_GetUnicode(text_page, index);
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
