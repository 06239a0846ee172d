// Accents drawn as glyphs of their own. Older typesetters put a spacing
// accent ("´", "¨", "¸") over or under a letter instead of drawing the
// accented letter, so the page's characters read "port´ee". Every reader of
// a page's text (search, selection and copy, the text export and the
// conversions) reads such a pair as the precomposed letter: "portée".
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf/pdfium.h"

namespace kavro::pdf {

// A character's box on the page, in any one orientation.
struct CharSpan {
  float left = 0, right = 0, bottom = 0, top = 0;
};

// The letter `accent` (a spacing accent) makes with `letter`; none when
// `accent` is not one or the two make no precomposed letter.
std::optional<char32_t> accented_letter(char32_t accent, char32_t letter);

// Whether an accent in box `accent` is drawn on the letter in box `letter`:
// its middle lies over the letter's width and the two boxes share height.
bool drawn_on(const CharSpan& accent, const CharSpan& letter);

// What each character of a text page reads as once its separate accents are
// joined into their letters.
class AccentJoins {
 public:
  // Reads every character's code; boxes only of accents and their neighbours.
  AccentJoins(const PdfiumCall& api, FPDF_TEXTPAGE text_page);

  // The code character `index` (whose own code is `code`) reads as: `code`,
  // or the precomposed letter an accent was joined into.
  char32_t read_as(int index, char32_t code) const {
    if (joins_.empty()) return code;
    const auto found = joins_.find(index);
    return found == joins_.end() || found->second == kJoined ? code : found->second;
  }

  // Character `index` is an accent read into a neighbouring letter.
  bool joined(int index) const {
    if (joins_.empty()) return false;
    const auto found = joins_.find(index);
    return found != joins_.end() && found->second == kJoined;
  }

  bool empty() const { return joins_.empty(); }

  // The page's text in UTF-16 as PDFium gives it whole, with the same
  // accents joined; left as it is unless it holds every character of the
  // page in order (text outside the visible box was left out).
  void join_in(std::vector<unsigned short>& units) const;

 private:
  static constexpr char32_t kJoined = 0;
  std::vector<char32_t> codes_;              // of every character
  std::unordered_map<int, char32_t> joins_;  // the accents joined, and their letters as they read
};

}  // namespace kavro::pdf
