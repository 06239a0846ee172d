// Page sizes read straight from the cross-reference data and the page tree,
// for opening large documents: PDFium, asked page by page, parses and keeps
// every page dictionary and every object stream they sit in. Only plain,
// consistent files are read this way; anything else (encryption, repaired or
// hybrid cross-references, indirect or odd boxes, a page tree whose counts or
// parents disagree) gives nothing, and the caller asks PDFium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavro::pdf {

// Width and height in points of every page, as PDFium reports them (the crop
// box within the media box, a quarter turn swapping the sides), when the
// file at `fd` is plain enough and its page tree holds exactly
// `expected_pages` pages.
std::optional<std::vector<std::array<float, 2>>> quick_page_sizes(int fd, std::uint64_t length, int expected_pages);

}  // namespace kavro::pdf
