// Right-to-left text taken from where it was drawn back to the order it is
// read in. A PDF draws a Hebrew or Arabic line glyph by glyph from left to
// right, so its text comes out backwards; the bidirectional algorithm run in
// reverse gives the order a reader types it in.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavro::base {

// Whether the text holds a letter of a right-to-left script (Hebrew, Arabic,
// Syriac, Thaana, N'Ko and their presentation forms).
bool has_right_to_left(std::u32string_view text);

// Whether a line given in drawing order, left to right, reads from right to
// left: its outermost letters are both right-to-left ones, or, where the two
// ends disagree, most of its letters are.
bool reads_right_to_left(std::u32string_view drawn);

// One character of the line in reading order: where it lies in the drawn
// text, and whether it belongs to a right-to-left stretch (so a reader sets
// it that way again). A right-to-left stretch's brackets are turned to face
// the way they read (U+0028 drawn on the left of such a stretch closes it).
struct ReadChar {
  std::uint32_t drawn = 0;  // index into the drawn text
  char32_t code = 0;        // the character, mirrored where its stretch was turned
  bool right_to_left = false;
};

// The drawn line (left to right) in reading order, for a line that reads
// from right to left or not. Combining marks stay after the letter they were
// drawn with. Text without right-to-left letters comes back as it was.
std::vector<ReadChar> reading_order(std::u32string_view drawn, bool right_to_left);

// For each character of a text in reading order, where the bidirectional
// algorithm sets it on a line of that direction: its place counted from the
// left. Text without right-to-left letters in a left-to-right line stays in
// place.
std::vector<std::uint32_t> display_positions(std::u32string_view text, bool right_to_left);

// For each character of a text in reading order, whether the bidirectional
// algorithm sets it from right to left in a paragraph of that direction
// (digits and Latin words inside a right-to-left line are not).
std::vector<bool> right_to_left_characters(std::u32string_view text, bool right_to_left);

}  // namespace kavro::base
