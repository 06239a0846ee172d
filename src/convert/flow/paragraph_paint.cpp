// Paragraph lines onto the page: shading, numbering label, alignment and
// justification, right-to-left mirroring, highlights, tab leaders, the text
// and its underline and strike-out.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/utf8.h"
#include "convert/flow/bidi_words.h"
#include "convert/flow/painters.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

constexpr std::size_t kMaxLeaderChars = 2000;

void fill_rect(std::string& content, const Rgb& color, float x, float y, float width, float height) {
  content += shortest_number(color.r) + ' ' + shortest_number(color.g) + ' ' + shortest_number(color.b) + " rg " +
             fixed_decimals(x, 2) + ' ' + fixed_decimals(y, 2) + ' ' + fixed_decimals(width, 2) + ' ' +
             fixed_decimals(height, 2) + " re f\n";
}

bool same_highlight(const std::optional<Rgb>& a, const std::optional<Rgb>& b) { return a && b && *a == *b; }

struct PlacedLine {
  std::vector<float> xs;  // where each word starts
  float offset = 0;       // of the whole line, for its alignment
  bool rtl = false;
};

// The line with its words cut where their direction changes, when any
// must be; a line with tab stops is turned whole instead.
std::optional<LaidOutLine> cut_where_direction_changes(const ParagraphBlock& paragraph, const LaidOutLine& line) {
  if (line.has_tab) return std::nullopt;
  std::string joined;
  for (const PlacedWord& word : line.words) joined += word.text;
  auto words = cut_at_direction_changes(line.words, paragraph.runs,
                                        paragraph.right_to_left.value_or(line_is_right_to_left(joined)));
  if (!words) return std::nullopt;
  LaidOutLine shown = line;
  shown.words = std::move(*words);
  return shown;
}

// The line aligned, justified and set in the order it shows.
PlacedLine place_words(const ParagraphBlock& paragraph, const LaidOutLine& line, float line_start, float text_width) {
  PlacedLine placed;
  std::string joined;
  for (const PlacedWord& word : line.words) joined += word.text;
  placed.rtl = line_is_right_to_left(joined);
  // Words read right to left run from the right whatever the paragraph;
  // where the line starts is the paragraph's direction, when it has one.
  const bool starts_right = paragraph.right_to_left.value_or(placed.rtl);
  std::uint8_t alignment = paragraph.alignment;
  if (starts_right && alignment == 0) {
    alignment = 2;
  } else if (starts_right && alignment == 2) {
    alignment = 0;
  }
  const float fill = line.segment_width > 0 ? line.segment_width : text_width;
  const float used = line.end_x;
  std::size_t gaps = 0;
  for (const PlacedWord& word : line.words) gaps += word.space_before ? 1 : 0;
  float gap = 0;
  // The last line of a justified paragraph keeps its natural spacing.
  if (alignment == 3 && gaps > 0 && !line.ended_by_break && !line.has_tab && !line.last) {
    gap = std::max((fill - used) / static_cast<float>(gaps), 0.0f);
  } else if (!line.has_tab && alignment == 2) {
    placed.offset = std::max(fill - used, 0.0f);
  } else if (!line.has_tab && alignment == 1) {
    placed.offset = std::max((fill - used) * 0.5f, 0.0f);
  }
  std::vector<float>& xs = placed.xs;
  std::size_t seen = 0;
  for (const PlacedWord& word : line.words) {
    seen += word.space_before ? 1 : 0;
    xs.push_back(line_start + placed.offset + word.x + gap * static_cast<float>(seen));
  }
  if (xs.empty()) return placed;
  if (line.has_tab) {
    // Tab stops hold the words where they are; a right-to-left line is
    // turned whole.
    if (placed.rtl) {
      const float start = line_start + placed.offset;
      const float end = xs.back() + line.words.back().width;
      for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = start + end - xs[i] - line.words[i].width;
    }
    return placed;
  }
  display_order(line.words, starts_right, xs);
  return placed;
}

// A highlight runs on over the space to the next word highlighted alike
// where that word shows after it.
void draw_highlights(std::string& content, const ParagraphBlock& paragraph, const LaidOutLine& line,
                     const std::vector<float>& xs, float baseline) {
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    const TextRun& run = paragraph.runs[line.words[i].run];
    if (!run.highlight) continue;
    float right = xs[i] + line.words[i].width;
    if (i + 1 < line.words.size() && line.words[i + 1].space_before && xs[i + 1] > right &&
        same_highlight(paragraph.runs[line.words[i + 1].run].highlight, run.highlight)) {
      right = xs[i + 1];
    }
    fill_rect(content, *run.highlight, xs[i], baseline - run.size * 0.22f, right - xs[i], run.size * 1.12f);
  }
}

void draw_leaders(std::string& content, fonts::FontSubsets& subsets, const ParagraphBlock& paragraph,
                  const LaidOutLine& line, float start, float baseline) {
  for (const TabLeader& leader : line.leaders) {
    const TextRun& run = paragraph.runs[leader.run];
    std::string mark;
    base::append_utf8(mark, leader.leader);
    const float w = std::max(measure_text(mark, run), 0.5f);
    const auto n = static_cast<std::int64_t>(std::floor((leader.end - leader.start) / w));
    if (n < 2) continue;
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n - 1), kMaxLeaderChars);
    std::string repeated;
    for (std::size_t i = 0; i < k; ++i) repeated += mark;
    emit_glyph_run(content, subsets, run, repeated, start + leader.end - static_cast<float>(k) * w - 0.5f * w,
                   baseline);
  }
}

// A word with a page field of the body: the number of the page it falls on,
// and the count once every page is laid out.
void draw_page_field_word(LayoutState& state, const TextRun& run, std::string text, float x, float y) {
  replace_page_marks(text, state.page_number, std::nullopt);
  if (has_page_count_mark(text)) {
    defer_page_count_text(state, run, std::move(text), x, y);
  } else {
    emit_glyph_run(state.content, state.output.font_subsets(), run, text, x, y);
  }
}

// Underline and strike-out run on over the space to the next word decorated
// alike where that word shows after it (left to right only).
void draw_words(LayoutState& state, const ParagraphBlock& paragraph, const LaidOutLine& line, const PlacedLine& placed,
                float baseline) {
  // The UTF-8 of both page field marks starts so.
  constexpr std::string_view kMarkStart = "\xEE\x80";
  std::string& content = state.content;
  const std::vector<float>& xs = placed.xs;
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    const PlacedWord& word = line.words[i];
    const TextRun& run = paragraph.runs[word.run];
    if (i > 0 && word.space_before) {
      const PlacedWord& last = line.words[i - 1];
      emit_space_between(content, run, {last.text, xs[i - 1], last.width}, {word.text, xs[i], word.width},
                         baseline + run.rise);
    }
    if (word.text.find(kMarkStart) != std::string::npos) {
      draw_page_field_word(state, run, word.text, xs[i], baseline + run.rise);
    } else {
      emit_glyph_run(content, state.output.font_subsets(), run, word.text, xs[i], baseline + run.rise);
    }
    float span_end = xs[i] + word.width;
    if (!placed.rtl && i + 1 < line.words.size() && line.words[i + 1].space_before && xs[i + 1] > span_end) {
      const TextRun& next = paragraph.runs[line.words[i + 1].run];
      if (same_decorations(next, run)) span_end = xs[i + 1];
    }
    draw_run_decorations(content, run, xs[i], span_end, baseline + run.rise);
  }
}

}  // namespace

float draw_paragraph_lines(LayoutState& state, const ParagraphBlock& paragraph, std::span<const LaidOutLine> lines,
                           bool first_line, float x, float top_y, float width) {
  const float text_x = x + paragraph.left_indent;
  const float text_width = std::max(width - std::max(paragraph.left_indent, -200.0f) - paragraph.right_indent, 10.0f);
  const float band_left =
      std::max(paragraph.left_indent, 0.0f) + std::max(0.0f, x + std::min(paragraph.left_indent, 0.0f));
  const float band_width = (x + width - paragraph.right_indent) - band_left;
  std::string& content = state.content;
  fonts::FontSubsets& subsets = state.output.font_subsets();
  float y = top_y;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const LaidOutLine& line = lines[index];
    const float height = line_height_under_rule(paragraph, line.height);
    if (!state.measure_only) {
      if (paragraph.shading) fill_rect(content, *paragraph.shading, band_left, y - height, band_width, height);
      const float baseline = (y - height) + line.height * 0.23f;
      if (first_line && index == 0 && paragraph.label) {
        emit_glyph_run(content, subsets, *paragraph.label, paragraph.label->text,
                       text_x + line.offset + paragraph.first_line_indent, baseline);
      }
      const float line_start = text_x + line.offset;
      const std::optional<LaidOutLine> cut = cut_where_direction_changes(paragraph, line);
      const LaidOutLine& shown = cut ? *cut : line;
      const PlacedLine placed = place_words(paragraph, shown, line_start, text_width);
      draw_highlights(content, paragraph, shown, placed.xs, baseline);
      draw_leaders(content, subsets, paragraph, shown, line_start + placed.offset, baseline);
      draw_words(state, paragraph, shown, placed, baseline);
    }
    y -= height;
  }
  return top_y - y;
}

}  // namespace kavro::convert
