// Where the office converters plug in: each format's lane implements its
// function in its own folder (word/, excel/, pptx/). Each opens the package
// itself, closes it as soon as its reader returns, and draws into `output`.
#pragma once

#include <expected>
#include <string>

#include "convert/pdfout/page_builder.h"
#include "ipc/error.h"

namespace kavro::convert {

std::expected<void, ipc::EngineError> convert_docx(PdfOutput& output, const std::string& path);
std::expected<void, ipc::EngineError> convert_xlsx(PdfOutput& output, const std::string& path, const std::string& lang);
std::expected<void, ipc::EngineError> convert_pptx(PdfOutput& output, const std::string& path);

}  // namespace kavro::convert
