// The file of a new blank document, written by hand: every page shares one
// empty content stream and inherits its size from the page tree, so the file
// stays small at any page count.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/limits.h"
#include "ipc/error.h"

namespace kavro::app {

// Width and height in points of a paper format ("letter", "legal", "a3",
// "a4", "a5"), exchanged in landscape; nullopt for any other name.
std::optional<std::pair<float, float>> paper_size(std::string_view format, bool landscape);

// A PDF 1.7 file of `pages` blank pages of width x height points with a
// cross-reference stream: objects 1 (page tree), 2 (the shared empty
// content), 3..pages+2 (the pages), pages+3 (catalog), pages+4 (the
// cross-reference stream). bad_range for 0 or more than 500 pages, or a side
// outside 72..14400 points (or not a number).
std::expected<std::string, ipc::EngineError> build_blank_pdf(std::uint16_t pages, float width, float height);

}  // namespace kavro::app
