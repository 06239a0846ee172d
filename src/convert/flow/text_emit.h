// Text into page content: standard fonts (WinAnsi literal strings) or
// registered fonts (shaped glyphs, recorded in the output's font subsets),
// imitated bold and italic, underline and strike-out, cutting a text to a
// width, and drawing one wrapped line of a box with its alignment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/flow/text_box.h"
#include "convert/flow/text_run.h"
#include "fonts/subset.h"

namespace kavro::convert {

// Numbers as content streams take them: the shortest form that reads back as
// the same float, no exponent ("10", "10.5", "0.2").
std::string shortest_number(float value);
// Exactly `digits` decimals.
std::string fixed_decimals(float value, int digits);
// Whether the first letter of the text is of a right-to-left script.
bool line_is_right_to_left(std::string_view text);

// Glyphs of registered fonts are written as their first-use ids in the
// subsets; the page builder turns them into subset codes when it finishes.
void emit_glyph_run(std::string& content, fonts::FontSubsets& subsets, const TextRun& run, std::string_view text,
                    float x, float y);
void emit_standard_text(std::string& content, const TextRun& run, std::string_view text, float x, float y);
// A word as drawn: its text, where it starts and its width.
struct PlacedText {
  std::string_view text;
  float x = 0;
  float width = 0;
};
// A space glyph in the gap between two neighbouring words when either has
// right-to-left letters: readers that take the content's order find no gap
// to read as a space where the next word stands left of the last.
void emit_space_between(std::string& content, const TextRun& run, const PlacedText& last, const PlacedText& next,
                        float y);
void draw_decoration_line(std::string& content, const TextRun& run, float x1, float x2, float y);
// The run's underline (one stroke or two) and strike-out line from x1 to x2,
// for text whose baseline is y.
void draw_run_decorations(std::string& content, const TextRun& run, float x1, float x2, float y);
// Whether two neighbouring runs draw the same lines, so one span covers both.
bool same_decorations(const TextRun& a, const TextRun& b);
std::string fit_text_to_width(std::string_view text, const TextRun& run, float max_width);
// alignment: 0 left, 1 centre, 2 right, 3 justify, on the page whatever the
// direction; y is the baseline. The box reads from right to left when
// `right_to_left` says so, or when it is not given and the line's first
// letter does; its words show where the bidirectional algorithm sets them.
void draw_text_in_box(std::string& content, fonts::FontSubsets& subsets, const BoxLine& line,
                      const std::vector<TextRun>& runs, std::uint8_t alignment, float left, float y, float box_width,
                      std::optional<bool> right_to_left = std::nullopt);

}  // namespace kavro::convert
