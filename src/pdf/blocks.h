// Text blocks of a page: text objects side by side on one line, with spans,
// fonts and boxes on the displayed page.
#pragma once

#include <cstdint>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

Result<std::vector<ipc::Block>> read_text_blocks(const PdfiumDocument& doc, std::uint16_t page);

}  // namespace kavro::pdf
