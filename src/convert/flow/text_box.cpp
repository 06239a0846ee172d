#include "convert/flow/text_box.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/flow/ideographic_breaks.h"
#include "convert/flow/run_fonts.h"

namespace kavro::convert {
namespace {

// White space that separates words; the no-break spaces keep words together.
bool is_break_space(char32_t c) { return c != 0xA0 && c != 0x2007 && c != 0x202F && base::is_white_space(c); }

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

bool starts_with_space(std::string_view text) {
  if (text.empty()) return false;
  const base::Utf8Char c = base::decode_utf8(text, 0);
  return c.valid && is_break_space(c.code);
}

bool ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  const base::Utf8Char c = base::decode_utf8(text, last);
  return c.valid && is_break_space(c.code);
}

}  // namespace

float run_line_height(const TextRun& run) { return line_factor(run) * run.size; }

std::vector<BoxLine> wrap_text_box(const std::vector<TextRun>& runs, float width, float first_line_indent) {
  std::vector<BoxLine> lines;
  BoxLine line;
  float x = std::clamp(first_line_indent, 0.0f, std::max(0.0f, 0.8f * width));
  bool glued = false;
  const auto close_line = [&](bool last) {
    line.width = x;
    line.last = last;
    lines.push_back(std::move(line));
    line = BoxLine{};
    x = 0;
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const TextRun& run = runs[r];
    const float space = measure_text(" ", run);
    const bool run_starts_with_space = starts_with_space(run.text);
    const float height = run_line_height(run);
    const std::vector<std::string_view> segments = split_lines(run.text);
    for (std::size_t s = 0; s < segments.size(); ++s) {
      if (s > 0) {
        line.height = std::max(line.height, height);
        close_line(true);
        glued = false;
      }
      bool first_word = true;
      for (const std::string_view word : split_words(segments[s])) {
        // Chinese and Japanese break between their characters, with no space.
        bool first_piece = true;
        for (const std::string_view piece : ideographic_pieces(word)) {
          const float w = measure_text(piece, run);
          float gap = 0;
          if (!line.pieces.empty()) {
            if (first_piece) gap = (first_word && s == 0 && glued) ? (run_starts_with_space ? space : 0) : space;
            if (x + gap + w > width) {
              close_line(false);
              gap = 0;
            }
          }
          line.pieces.push_back(BoxPiece{std::string(piece), r, x + gap, w, gap > 0});
          x += gap + w;
          line.height = std::max(line.height, height);
          first_piece = false;
        }
        first_word = false;
      }
      if (s == 0) glued = !segments[0].empty() && !ends_with_space(segments[0]);
    }
  }
  if (line.pieces.empty() && !lines.empty()) {
    lines.back().last = true;
    return lines;
  }
  if (line.height == 0) line.height = runs.empty() ? 13.0f : run_line_height(runs.front());
  close_line(true);
  return lines;
}

}  // namespace kavro::convert
