// Greedy word wrapping of runs into the lines of a fixed-width box (sheet
// cells, slide text boxes); draw_text_in_box draws each line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/flow/text_run.h"

namespace kavro::convert {

struct BoxPiece {
  std::string text;     // one word
  std::size_t run = 0;  // index into the runs given to wrap_text_box
  float x = 0;          // from the box's left edge
  float width = 0;
  bool space_before = false;
};

struct BoxLine {
  std::vector<BoxPiece> pieces;
  float width = 0;    // x after the last piece
  float height = 0;   // the largest line height of the runs placing a word
  bool last = false;  // ends its paragraph; never justified
};

// At least one line.
std::vector<BoxLine> wrap_text_box(const std::vector<TextRun>& runs, float width, float first_line_indent);
// Factor × size of the run's font.
float run_line_height(const TextRun& run);

}  // namespace kavro::convert
