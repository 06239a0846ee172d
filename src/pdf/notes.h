// The notes of a file: the text of its annotations' Contents, lower-cased,
// page by page, as SearchNotes counts a query in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/result.h"

namespace kavro::pdf {

// (page index, lower-cased text) in page and array order; unsupported for a
// file that cannot be read (an encrypted one is read with `password`),
// too_large above 500 MiB.
Result<std::vector<std::pair<std::uint16_t, std::string>>> search_notes(
    const std::string& path, const std::optional<std::string>& password = std::nullopt);

}  // namespace kavro::pdf
