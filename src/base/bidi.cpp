/*
 * Converts lines between the order they are drawn in and the order they are read in, using ICU's
 * bidirectional algorithm. Text is first turned into UTF-16 for ICU, with a table leading from
 * each unit back to its character, so results are given per character. reading_order runs the
 * algorithm in reverse on drawn text; the other two conversions run it forward on text in reading
 * order. If ICU fails or the text is too long for its 32-bit lengths, each falls back to a plain
 * result instead of reporting an error.
 */
#include "base/bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace kavro::base {
namespace {

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

enum class Strong : std::uint8_t { none, left, right };

// Digits, spaces, punctuation and combining marks have no strong direction and give none, so they
// do not sway the choice of a line's direction.
Strong strong_of(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
      return Strong::left;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return Strong::right;
    default:
      return Strong::none;
  }
}

bool is_mark(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK;
}

// The text as ICU counts it, in UTF-16 units, and the character each unit
// belongs to.
struct Units {
  std::u16string text;
  // As long as `text` and never decreasing, so a stretch of units maps to a stretch of characters.
  std::vector<std::uint32_t> owner;
};

Units utf16_units(std::u32string_view chars) {
  Units units;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Surrogate values and values beyond Unicode become U+FFFD in ICU's copy only; reading_order
    // still takes its characters from the input.
    const char32_t c = chars[i] > 0x10FFFF || (chars[i] >= 0xD800 && chars[i] < 0xE000) ? 0xFFFD : chars[i];
    if (c >= 0x10000) {
      // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition.
      // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
      units.text.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      units.text.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
      units.owner.insert(units.owner.end(), 2, static_cast<std::uint32_t>(i));
    } else {
      units.text.push_back(static_cast<char16_t>(c));
      units.owner.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return units;
}

std::vector<ReadChar> as_drawn(std::u32string_view drawn) {
  std::vector<ReadChar> out;
  out.reserve(drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) out.push_back({static_cast<std::uint32_t>(i), drawn[i], false});
  return out;
}

}  // namespace

bool has_right_to_left(std::u32string_view text) {
  for (const char32_t c : text) {
    // Below U+0590 there is no right-to-left letter.
    if (c >= 0x590 && strong_of(c) == Strong::right) return true;
  }
  return false;
}

bool reads_right_to_left(std::u32string_view drawn) {
  Strong leftmost = Strong::none, rightmost = Strong::none;
  std::size_t left_letters = 0, right_letters = 0;
  for (const char32_t c : drawn) {
    const Strong s = strong_of(c);
    if (s == Strong::none) continue;
    if (leftmost == Strong::none) leftmost = s;
    rightmost = s;
    (s == Strong::left ? left_letters : right_letters) += 1;
  }
  // Also covers a line without letters: both ends are none, and the answer is false. Where the
  // ends differ, a tie in the counts reads left to right.
  if (leftmost == rightmost) return leftmost == Strong::right;
  return right_letters > left_letters;
}

std::vector<ReadChar> reading_order(std::u32string_view drawn, bool right_to_left) {
  if (!has_right_to_left(drawn)) return as_drawn(drawn);
  const Units units = utf16_units(drawn);
  if (units.text.size() > static_cast<std::size_t>(INT32_MAX)) return as_drawn(drawn);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return as_drawn(drawn);
  // The drawn text is what the algorithm would have displayed: run in
  // reverse, it gives back text that displays the same way. Of the texts
  // that do, the one where a number reads on from the Latin word drawn
  // before it ("LibreOffice 7.4" at a Hebrew line's end, not "7.4
  // LibreOffice"): numbers count as left-to-right letters.
  ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_NUMBERS_AS_L);
  ubidi_setPara(bidi.get(), units.text.data(), static_cast<std::int32_t>(units.text.size()), right_to_left ? 1 : 0,
                nullptr, &status);
  const std::int32_t runs = ubidi_countRuns(bidi.get(), &status);
  // ICU calls do nothing once the status holds a failure, so one check after the last call covers
  // them both.
  if (U_FAILURE(status)) return as_drawn(drawn);

  std::vector<ReadChar> out;
  out.reserve(drawn.size());
  for (std::int32_t r = 0; r < runs; ++r) {
    std::int32_t start = 0, length = 0;
    // Because the algorithm runs in reverse, the runs come in reading order, while `start` counts
    // units of the drawn text.
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), r, &start, &length);
    if (length <= 0) continue;
    const std::uint32_t first = units.owner[static_cast<std::size_t>(start)];
    const std::uint32_t end = units.owner[static_cast<std::size_t>(start + length - 1)] + 1;
    if (direction != UBIDI_RTL) {
      for (std::uint32_t i = first; i < end; ++i) out.push_back({i, drawn[i], false});
      continue;
    }
    // Turned letter by letter, each letter keeping the marks drawn after it.
    std::uint32_t cluster_end = end;
    // Walks back from the run's end and emits a cluster on reaching its letter. Drawn as letter A,
    // its mark, letter B, the run comes out as B, A, mark.
    for (std::uint32_t i = end; i-- > first;) {
      // A mark that opens the run has no letter before it there, so it forms its own cluster and
      // is not lost.
      if (i > first && is_mark(drawn[i])) continue;
      for (std::uint32_t k = i; k < cluster_end; ++k) {
        const char32_t c = k == i ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(drawn[k]))) : drawn[k];
        out.push_back({k, c, true});
      }
      cluster_end = i;
    }
  }
  return out;
}

std::vector<bool> right_to_left_characters(std::u32string_view text, bool right_to_left) {
  std::vector<bool> out(text.size(), false);
  // A right-to-left line needs the algorithm even without such letters, since punctuation at its
  // end still takes the line's direction.
  if (!right_to_left && !has_right_to_left(text)) return out;
  const Units units = utf16_units(text);
  if (units.text.size() > static_cast<std::size_t>(INT32_MAX)) return out;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return out;
  ubidi_setPara(bidi.get(), units.text.data(), static_cast<std::int32_t>(units.text.size()), right_to_left ? 1 : 0,
                nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
  if (U_FAILURE(status) || levels == nullptr) return out;
  // Odd embedding levels run right to left. Both units of a pair write to the same character.
  for (std::size_t u = 0; u < units.text.size(); ++u) out[units.owner[u]] = (levels[u] & 1) != 0;
  return out;
}

std::vector<std::uint32_t> display_positions(std::u32string_view text, bool right_to_left) {
  std::vector<std::uint32_t> out(text.size());
  // The fallback places: in order, or for a right-to-left line counted from the other end, so
  // three characters get 2, 1, 0.
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<std::uint32_t>(right_to_left ? text.size() - 1 - i : i);
  if (!right_to_left && !has_right_to_left(text)) return out;
  const Units units = utf16_units(text);
  if (units.text.size() > static_cast<std::size_t>(INT32_MAX)) return out;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return out;
  ubidi_setPara(bidi.get(), units.text.data(), static_cast<std::int32_t>(units.text.size()), right_to_left ? 1 : 0,
                nullptr, &status);
  std::vector<std::int32_t> map(units.text.size());
  ubidi_getLogicalMap(bidi.get(), map.data(), &status);
  if (U_FAILURE(status)) return out;
  // A character drawn in two units is placed where its first one is; places
  // are then counted in characters.
  std::vector<std::pair<std::int32_t, std::uint32_t>> placed;
  for (std::size_t u = 0; u < units.text.size(); ++u) {
    if (u > 0 && units.owner[u] == units.owner[u - 1]) continue;
    placed.emplace_back(map[u], units.owner[u]);
  }
  // Sorting by unit place and numbering the result closes the gaps pairs leave. Owners 0, 0, 1 at
  // places 2, 1, 0 give (2, 0) and (0, 1); sorted, character 1 gets place 0 and character 0 gets
  // place 1.
  std::sort(placed.begin(), placed.end());
  for (std::size_t v = 0; v < placed.size(); ++v) out[placed[v].second] = static_cast<std::uint32_t>(v);
  return out;
}

}  // namespace kavro::base
