// The text-edit stage of a save: replaced lines of existing page text,
// written through PDFium from one whole file to another.
#pragma once

#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {

// Reads `input`, writes the whole edited document to `output`.
Status apply_text_edits(const std::string& input, const std::string& output, const std::vector<ipc::TextEdit>& texts);

}  // namespace kavro::pdf
