// The document's bookmarks as one flat list in reading order.
#pragma once

#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

Result<std::vector<ipc::OutlineItem>> read_outline(const std::string& path);

}  // namespace kavro::pdf
