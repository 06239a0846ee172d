// Annotations and form fields already in the file at the source path, with
// their rectangles in top-left page coordinates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

// An encrypted file is read with `password`, the document's.
Result<std::vector<ipc::Existing>> list_annots(const std::string& path,
                                               const std::optional<std::string>& password = std::nullopt);
Result<std::vector<ipc::Field>> list_forms(const std::string& path,
                                           const std::optional<std::string>& password = std::nullopt);

}  // namespace kavro::pdf
