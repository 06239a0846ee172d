// Redaction zones of a save, on the displayed page (top-left origin, y
// downward, w and h never negative), shared by the stages that burn, clean
// and verify them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::pdf {

struct RedactZone {
  float x = 0, y = 0, w = 0, h = 0;
  std::uint16_t page = 0;  // counted from 0
  bool erase = false;      // painted white instead of black
};

// The lower-case words and zone texts read under the zones before they are
// burnt in; scrubbed from the rest of the file afterwards.
using RedactionTerms = std::vector<std::string>;

}  // namespace kavro::pdf
