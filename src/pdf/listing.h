// Annotations and form fields already in the file at the source path, with
// their rectangles in top-left page coordinates.
#pragma once

#include <string>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

Result<std::vector<ipc::Existing>> list_annots(const std::string& path);
Result<std::vector<ipc::Field>> list_forms(const std::string& path);

}  // namespace kavro::pdf
