// Paragraphs into lines: words measured in their run's font, filled greedily
// (never broken inside a word), tab stops resolved with their leaders, line
// heights from the fonts on the line, and lines narrowed beside floats.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/flow/model.h"

namespace kavro::convert {

// The bytes of the longest start of `text` that fits `width` in the run's
// font, cut between characters (an accent stays with its letter); at least
// one character, so that a line narrower than a letter still moves on.
// Looks no further into the text than twice what fits.
std::size_t fitting_prefix(std::string_view text, const TextRun& run, float width);

// Items one paragraph is cut into before the rest is ignored.
inline constexpr std::size_t kMaxParagraphItems = 400'000;

struct ExclusionRect {
  float left = 0;   // may be -infinity
  float right = 0;  // may be +infinity
  float top = 0;
  float bottom = 0;
};

struct FloatContext {
  float top_y = 0;  // of the first line, PDF space
  float line_height_estimate = 0;
  float left_x = 0;
  float right_x = 0;
  std::vector<ExclusionRect> rects;
};

struct PlacedWord {
  std::string text;
  std::size_t run = 0;
  float x = 0;  // from the start of the line's text area
  float width = 0;
  bool space_before = false;
};

struct TabLeader {
  char32_t leader = 0;
  float start = 0;
  float end = 0;
  std::size_t run = 0;
};

struct LaidOutLine {
  std::vector<PlacedWord> words;
  std::vector<TabLeader> leaders;
  float end_x = 0;
  float height = 0;
  float offset = 0;         // of the free segment from the left bound
  float segment_width = 0;  // 0 without a float context
  bool ended_by_break = false;
  bool has_tab = false;
  bool last = false;
};

struct FreeSegment {
  float x = 0;
  float width = 0;
};

std::vector<LaidOutLine> break_paragraph_lines(const ParagraphBlock& paragraph, const FloatContext* floats,
                                               float available_width, float default_tab);
std::optional<FreeSegment> free_line_segments(const std::vector<ExclusionRect>& rects, float left_x, float right_x,
                                              float band_top, float band_bottom);

}  // namespace kavro::convert
