// Page sizes read straight from the cross-reference data and the page tree,
// for opening large documents: PDFium, asked page by page, parses and keeps
// every page dictionary and every object stream they sit in. Only plain,
// consistent files are read this way; anything else (encryption, repaired or
// hybrid cross-references, indirect or odd boxes, a page tree whose counts or
// parents disagree) gives nothing, and the caller asks PDFium. The work is
// bounded by the file: it stops at the first count that disagrees, reads and
// inflates at most a budget proportional to the file's size, and inflates no
// object stream twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavro::pdf {

// What one reading cost, for tests and benchmarks.
struct QuickSizesCost {
  std::uint64_t bytes = 0;     // read from the file or parsed
  std::uint64_t inflated = 0;  // produced by inflating streams
  std::uint64_t objects = 0;   // objects parsed
};

// Width and height in points of every page, as PDFium reports them (the crop
// box within the media box, a quarter turn swapping the sides), when the
// file at `fd` is plain enough and its page tree holds exactly
// `expected_pages` pages. Never throws: running out of memory gives nothing.
std::optional<std::vector<std::array<float, 2>>> quick_page_sizes(int fd, std::uint64_t length, int expected_pages,
                                                                  QuickSizesCost* cost = nullptr);

}  // namespace kavro::pdf
