// The appearances of text and choice fields drawn from their values, as the
// form filling writes them and as an imposition shows the fields that
// viewers would draw themselves.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/form_fields.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// Each word of a text measured once, then the text cut into lines of at most
// `limit` wide, in time linear in its length: the text's own line feeds end
// lines, words are set greedily one space apart, and a word wider than a
// line is broken between characters into pieces as wide as fit (one
// character at least). The lines are views into the text given.
class WordWrap {
 public:
  using Measure = std::function<float(std::string_view)>;
  WordWrap(std::string_view text, Measure width);
  std::vector<std::string_view> lines(float limit) const;

 private:
  // The end of the longest run of characters from `at` (one at least) that
  // is at most `limit` wide, and its width; `end` when the rest fits.
  std::size_t longest_fit(std::size_t at, std::size_t end, float limit, float& width) const;

  struct Word {
    std::size_t start = 0, end = 0;
    float width = 0;
    bool opens_paragraph = false;
  };
  std::string_view text_;
  Measure width_;
  float space_ = 0;
  std::vector<Word> words_;
};

// The widget's normal appearance becomes `text` drawn in its Rect by the
// rules of `look`; a widget without a usable Rect keeps what it had.
void draw_field_widget(PdfObjects& doc, QPDFObjectHandle widget, const std::string& text, const FieldLook& look);

// A text or choice widget of the pages that has a value, and the text it
// shows (a choice's label); password fields are left out.
struct ShownValue {
  ipc::ObjectRef ref;
  std::string text;  // cleaned as a filled value is
  FieldLook look;
};
std::vector<ShownValue> shown_field_values(PdfObjects& doc);

// Draws the value of every text and choice widget that viewers would draw
// themselves: all of them while the form asks viewers to (NeedAppearances),
// else those without a normal appearance.
void draw_viewer_made_appearances(PdfObjects& doc);

}  // namespace kavro::pdf
