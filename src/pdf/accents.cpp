#include "pdf/accents.h"

#include <cmath>
#include <vector>

#include "base/unicode.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// The combining mark a spacing accent stands for; 0 for any other character.
char32_t combining_mark(char32_t accent) {
  switch (accent) {
    case 0x60:
    case 0x2CB:
      return 0x300;
    case 0xB4:
    case 0x2CA:
      return 0x301;
    case 0x5E:
    case 0x2C6:
      return 0x302;
    case 0x7E:
    case 0x2DC:
      return 0x303;
    case 0xAF:
    case 0x2C9:
      return 0x304;
    case 0x2D8:
      return 0x306;
    case 0x2D9:
      return 0x307;
    case 0xA8:
      return 0x308;
    case 0x2DA:
      return 0x30A;
    case 0x2DD:
      return 0x30B;
    case 0x2C7:
      return 0x30C;
    case 0xB8:
      return 0x327;
    case 0x2DB:
      return 0x328;
    default:
      return 0;
  }
}

std::optional<CharSpan> loose_box(const PdfiumCall& api, FPDF_TEXTPAGE text_page, int index) {
  FsRectF box{};
  if (!api->FPDFText_GetLooseCharBox(text_page, index, &box)) return std::nullopt;
  const CharSpan span{std::fmin(box.left, box.right), std::fmax(box.left, box.right), std::fmin(box.top, box.bottom),
                      std::fmax(box.top, box.bottom)};
  if (!std::isfinite(span.left) || !std::isfinite(span.right) || !std::isfinite(span.bottom) ||
      !std::isfinite(span.top)) {
    return std::nullopt;
  }
  return span;
}

}  // namespace

std::optional<char32_t> accented_letter(char32_t accent, char32_t letter) {
  const char32_t mark = combining_mark(accent);
  if (mark == 0) return std::nullopt;
  // Typesetters put the accents above i and j on their dotless forms.
  if (mark < 0x327 && letter == 0x131) letter = 'i';
  if (mark < 0x327 && letter == 0x237) letter = 'j';
  return base::compose(letter, mark);
}

bool drawn_on(const CharSpan& accent, const CharSpan& letter) {
  const float middle = (accent.left + accent.right) / 2;
  return letter.right > letter.left && middle > letter.left && middle < letter.right && accent.bottom < letter.top &&
         letter.bottom < accent.top;
}

// How many characters the search for accents' letters may look at on one
// page, so a page of stray accents costs no more than a few passes over it.
constexpr std::size_t kSearchBudget = 1'000'000;

AccentJoins::AccentJoins(const PdfiumCall& api, FPDF_TEXTPAGE text_page) {
  const int count = api->FPDFText_CountChars(text_page);
  codes_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    codes_[static_cast<std::size_t>(i)] = api->FPDFText_GetUnicode(text_page, i);
    any = any || combining_mark(codes_[static_cast<std::size_t>(i)]) != 0;
  }
  if (!any) return;
  std::size_t budget = kSearchBudget;
  // Whether the accent at `i` joins the letter at `letter`, and then joins it.
  const auto join = [&](int i, const CharSpan& accent_box, int letter) {
    const char32_t accent = codes_[static_cast<std::size_t>(i)];
    const char32_t letter_code = codes_[static_cast<std::size_t>(letter)];
    if (joins_.contains(letter)) return false;
    const auto made = accented_letter(accent, letter_code);
    if (!made) return false;
    const auto letter_box = loose_box(api, text_page, letter);
    if (!letter_box || !drawn_on(accent_box, *letter_box)) return false;
    joins_[i] = kJoined;
    joins_[letter] = *made;
    return true;
  };
  const auto line_break = [&](int j) {
    const char32_t c = codes_[static_cast<std::size_t>(j)];
    return c == '\r' || c == '\n';
  };
  for (int i = 0; i < count && budget > 0; ++i) {
    if (combining_mark(codes_[static_cast<std::size_t>(i)]) == 0 || joins_.contains(i)) continue;
    const auto accent_box = loose_box(api, text_page, i);
    if (!accent_box) continue;
    // The letter after the accent first, as accents are set; then the one
    // before; then any other of its line, where an accent raised over a
    // capital is read at the line's end.
    if ((i + 1 < count && join(i, *accent_box, i + 1)) || (i > 0 && join(i, *accent_box, i - 1))) continue;
    bool joined = false;
    for (int j = i - 2; j >= 0 && !joined && !line_break(j) && budget > 0; --j, --budget) {
      joined = join(i, *accent_box, j);
    }
    for (int j = i + 2; j < count && !joined && !line_break(j) && budget > 0; ++j, --budget) {
      joined = join(i, *accent_box, j);
    }
    // The space PDFium put before such an accent at the line's end goes with it.
    const bool ends_line = i + 1 == count || line_break(i + 1);
    if (joined && ends_line && i > 0 && codes_[static_cast<std::size_t>(i - 1)] == ' ' &&
        api->FPDFText_GetTextObject(text_page, i - 1) == nullptr) {
      joins_[i - 1] = kJoined;
    }
  }
}

void AccentJoins::join_in(std::vector<unsigned short>& units) const {
  if (joins_.empty()) return;
  std::vector<unsigned short> page;
  page.reserve(units.size());
  for (const char32_t code : codes_) append_utf16(page, code);
  if (page != units) return;
  units.clear();
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    const int index = static_cast<int>(i);
    if (!joined(index)) append_utf16(units, read_as(index, codes_[i]));
  }
}

}  // namespace kavro::pdf
