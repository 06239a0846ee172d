// What PDFium builds to load a page and to draw it, and how much drawing it
// reads, told from the contents the page reaches (content_walk.h) without
// loading it. PDFium builds a form anew for every Do that reaches one, 40
// forms deep, and keeps it with the page; it builds the glyphs of a Type 3
// font as it loads the page, each once; it builds a pattern's cell once and
// draws it for every object painted with it, a soft mask's group for every
// object painted under it, and each annotation's appearance for every
// annotation that shows it, while it draws. None of that drawing can be
// paused, so a drawing that reaches itself through a pattern, a soft mask or
// a glyph would not end.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/walked_content.h"

namespace kavro::pdf {

struct PageCost {
  // Bytes PDFium keeps for the page loaded, and for the page drawn (the
  // loaded page and what its drawing builds on top), as measured per form,
  // page object and operator (limits.h).
  std::uint64_t load_bytes = 0;
  std::uint64_t draw_bytes = 0;
  // Operators read to draw it, each as often as it is drawn.
  std::uint64_t drawn_operators = 0;
  // The drawing reaches itself through more than forms.
  bool endless = false;
};

// The cost of the page whose walk is `walk` (its own content first); each
// figure saturates.
PageCost page_cost(const std::vector<WalkedContent>& walk);

}  // namespace kavro::pdf
