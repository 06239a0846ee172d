/*
 * Breaks styled runs of text into lines for a box of a given width. Each run is split at line
 * feeds, then into words, then into the pieces ideographic text may break between, and one pass
 * places these from left to right. The open line, its break flags and the pen position x are
 * shared by the local lambdas and carry over from run to run, so a word may span several runs. A
 * piece that does not fit starts a new line, takes the unbreakable pieces before it along, or is
 * cut.
 */
#include "convert/flow/text_box.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/flow/ideographic_breaks.h"
#include "convert/flow/line_break.h"
#include "convert/flow/run_fonts.h"

namespace kavro::convert {
namespace {

// White space that separates words; the no-break spaces keep words together.
bool is_break_space(char32_t c) { return c != 0xA0 && c != 0x2007 && c != 0x202F && base::is_white_space(c); }

// There is at least one segment, even for empty text, so segments[0] can be read without a check.
// A feed at the end yields a last empty segment: "a\n" gives "a" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      segments.push_back(text.substr(start));
      return segments;
    }
    segments.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

// Runs of spaces vanish here, so "a  b" gives just "a" and "b" and the caller puts one space
// between them. Invalid bytes count as part of a word. The views point into the given text, which
// must outlive them.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    const bool space = c.valid && is_break_space(c.code);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, pos - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos += c.length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Zero stands for no character, and the space tests below rely on it for empty text.
char32_t first_char(std::string_view text) { return text.empty() ? 0 : base::decode_utf8(text, 0).code; }

char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for C3 A9 it goes from
  // A9 to C3.
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  return base::decode_utf8(text, last).code;
}

bool starts_with_space(std::string_view text) {
  const char32_t c = first_char(text);
  return c != 0 && is_break_space(c);
}

bool ends_with_space(std::string_view text) {
  const char32_t c = last_char(text);
  return c != 0 && is_break_space(c);
}

}  // namespace

float run_line_height(const TextRun& run) { return line_factor(run) * run.size; }

std::vector<BoxLine> wrap_text_box(const std::vector<TextRun>& runs, float width, float first_line_indent) {
  std::vector<BoxLine> lines;
  BoxLine line;
  // Per piece of the line: whether the line may end before it. Two runs
  // that meet inside a word glue its pieces together.
  std::vector<bool> breakable;
  // The indent is held between 0 and 80% of the width, so 95 in a box of 100 becomes 80. The inner
  // max keeps the upper bound from falling below the lower one, which std::clamp requires. Later
  // lines start at 0.
  float x = std::clamp(first_line_indent, 0.0f, std::max(0.0f, 0.8f * width));
  bool glued = false;
  const auto close_line = [&](bool last) {
    line.width = x;
    line.last = last;
    lines.push_back(std::move(line));
    // A moved-from line has unspecified contents, so it is replaced before reuse. The flags are
    // cleared with it, as they must match the pieces one to one.
    line = BoxLine{};
    breakable.clear();
    x = 0;
  };
  const auto place = [&](std::string_view text, std::size_t r, float gap, float w, bool may_break) {
    // The piece's x lies after the gap, so the space belongs to no piece and shows only in
    // space_before.
    line.pieces.push_back(BoxPiece{std::string(text), r, x + gap, w, gap > 0});
    breakable.push_back(may_break);
    x += gap + w;
    line.height = std::max(line.height, run_line_height(runs[r]));
  };
  // Ends the line at its last place to break, the pieces after it going on
  // to the next line; false when the line has no such place.
  const auto carry_tail = [&] {
    // With "foo", " bar" and a glued "baz" on the line, the search stops at "bar": "foo" stays,
    // while "bar" and "baz" move on.
    std::size_t from = line.pieces.size();
    while (from > 0 && !breakable[from - 1]) --from;
    // A break before the first piece keeps nothing on the line.
    if (from <= 1) return false;
    --from;
    std::vector<BoxPiece> tail(std::make_move_iterator(line.pieces.begin() + static_cast<std::ptrdiff_t>(from)),
                               std::make_move_iterator(line.pieces.end()));
    line.pieces.resize(from);
    breakable.resize(from);
    x = line.pieces.back().x + line.pieces.back().width;
    // The height is worked out again because the tallest piece may be among those that leave.
    line.height = 0;
    for (const BoxPiece& piece : line.pieces) line.height = std::max(line.height, run_line_height(runs[piece.run]));
    close_line(false);
    // Moves the tail to the left edge: pieces at 30 and 50 end up at 0 and 20.
    const float shift = tail.front().x;
    for (BoxPiece& piece : tail) {
      piece.x -= shift;
      line.height = std::max(line.height, run_line_height(runs[piece.run]));
      x = piece.x + piece.width;
      breakable.push_back(piece.space_before);
    }
    tail.front().space_before = false;
    line.pieces = std::move(tail);
    return true;
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const TextRun& run = runs[r];
    const float space = measure_text(" ", run);
    const bool run_starts_with_space = starts_with_space(run.text);
    const float height = run_line_height(run);
    const std::vector<std::string_view> segments = split_lines(run.text);
    for (std::size_t s = 0; s < segments.size(); ++s) {
      if (s > 0) {
        // Gives a line without pieces, as between two feeds, the height of this run.
        line.height = std::max(line.height, height);
        close_line(true);
        glued = false;
      }
      bool first_word = true;
      for (const std::string_view word : split_words(segments[s])) {
        // Chinese and Japanese break between their characters, with no space.
        bool first_piece = true;
        for (const std::string_view piece : ideographic_pieces(word)) {
          // The word goes on from the previous run's last word.
          const bool continues = first_piece && first_word && s == 0 && glued && !run_starts_with_space;
          float gap = !line.pieces.empty() && first_piece && !continues ? space : 0;
          bool may_break = !continues || line.pieces.empty() ||
                           ideographic_break_between(last_char(line.pieces.back().text), first_char(piece));
          std::string_view rest = piece;
          while (!rest.empty()) {
            const float w = measure_text(rest, run);
            if (!line.pieces.empty() && x + gap + w > width) {
              // A glued piece first tries to take the start of its word along. If the line has no
              // earlier place to break, the word is split where the runs meet.
              if (may_break || !carry_tail()) close_line(false);
              if (line.pieces.empty()) gap = 0;
            }
            // A word wider than a whole line is cut where the line ends,
            // as spreadsheets and slides show it.
            if (line.pieces.empty() && x + w > width) {
              // The room is measured from x, not 0, since the first line may be indented.
              const std::size_t cut = fitting_prefix(rest, run, width - x);
              if (cut < rest.size()) {
                place(rest.substr(0, cut), r, 0, measure_text(rest.substr(0, cut), run), may_break);
                close_line(false);
                rest.remove_prefix(cut);
                may_break = true;
                continue;
              }
            }
            place(rest, r, gap, w, may_break);
            break;
          }
          first_piece = false;
        }
        first_word = false;
      }
      // After "foo" a following "bar" joins the same word; after "foo " it stands apart.
      if (s == 0) glued = !segments[0].empty() && !ends_with_space(segments[0]);
    }
  }
  // A feed at the very end opens a line that stays empty, and it is dropped here: "a\n" gives one
  // line.
  if (line.pieces.empty() && !lines.empty()) {
    lines.back().last = true;
    return lines;
  }
  // Reached with no height when nothing was placed and no line closed, so even empty input returns
  // one line, 13 high without runs.
  if (line.height == 0) line.height = runs.empty() ? 13.0f : run_line_height(runs.front());
  close_line(true);
  return lines;
}

}  // namespace kavro::convert
