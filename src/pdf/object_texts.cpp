#include "pdf/object_texts.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/bidi.h"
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
namespace {

// The baseline a character's origin lies on, to the point.
std::int64_t line_of(double y) { return std::isfinite(y) ? std::llround(y) : 0; }

}  // namespace

ObjectTexts::ObjectTexts(const PdfiumCall& api, FPDF_TEXTPAGE text_page, TextOrder order) {
  const bool drawn = order == TextOrder::drawn;
  std::unordered_set<std::int64_t> right_to_left_lines;
  const auto glyph = [&](int index, char32_t code) {
    double x = 0, y = 0;
    if (!api->FPDFText_GetCharOrigin(text_page, index, &x, &y)) x = y = 0;
    if (base::has_right_to_left(std::u32string_view(&code, 1))) right_to_left_lines.insert(line_of(y));
    return Glyph{code, static_cast<float>(x), line_of(y)};
  };
  const AccentJoins accents(api, text_page);
  const int count = api->FPDFText_CountChars(text_page);
  std::size_t marks = 0;  // characters other than a space before the current one
  FPDF_PAGEOBJECT previous = nullptr;
  for (int next = 0; next < count;) {
    const int index = next++;
    if (accents.joined(index)) continue;
    char32_t code = accents.read_as(index, api->FPDFText_GetUnicode(text_page, index));
    // A character beyond U+FFFF comes as the two halves of a surrogate pair.
    if (code >= 0xD800 && code <= 0xDBFF && next < count) {
      const unsigned int low = api->FPDFText_GetUnicode(text_page, next);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++next;
      }
    }
    FPDF_PAGEOBJECT object = api->FPDFText_GetTextObject(text_page, index);
    if (object != previous && previous != nullptr && code == ' ') {
      texts_[previous].units.push_back(' ');
      if (drawn) texts_[previous].glyphs.push_back(glyph(index, ' '));
    }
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
          if (drawn && !text.glyphs.empty()) text.glyphs.push_back({});
        }
      }
      if (code != 0) append_utf16(text.units, code);
      if (drawn && code != 0) text.glyphs.push_back(glyph(index, code));
      text.marks_through = marks + (code != ' ' ? 1 : 0);
    }
    if (code != ' ') ++marks;
    previous = object;
  }
  if (!drawn || right_to_left_lines.empty()) return;
  // Each line of an object that lies on a right-to-left line, put back in
  // the order its characters were drawn from the left.
  for (auto& [object, text] : texts_) {
    std::vector<Glyph>& glyphs = text.glyphs;
    bool turned = false;
    for (auto from = glyphs.begin(); from != glyphs.end();) {
      const auto to = std::find_if(from, glyphs.end(), [](const Glyph& g) { return g.code == 0; });
      if (right_to_left_lines.contains(from->line)) {
        std::stable_sort(from, to, [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
        turned = true;
      }
      from = to == glyphs.end() ? to : to + 1;
    }
    if (!turned) continue;
    text.units.clear();
    for (const Glyph& g : glyphs) {
      if (g.code == 0) {
        text.units.insert(text.units.end(), {'\r', '\n'});
      } else {
        append_utf16(text.units, g.code);
      }
    }
  }
}

const std::vector<unsigned short>& ObjectTexts::of(FPDF_PAGEOBJECT object) const {
  static const std::vector<unsigned short> kNone;
  const auto found = texts_.find(object);
  return found == texts_.end() ? kNone : found->second.units;
}

}  // namespace kavro::pdf
