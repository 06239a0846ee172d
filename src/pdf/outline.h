// The document's bookmarks as one flat list in reading order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

// An encrypted file is read with `password`, the document's.
Result<std::vector<ipc::OutlineItem>> read_outline(const std::string& path,
                                                   const std::optional<std::string>& password = std::nullopt);

}  // namespace kavro::pdf
