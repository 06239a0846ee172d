// The three office writers of the PDF conversion: each builds its package in
// memory from the page model and writes it once, at `dest` (a fresh path).
#pragma once

#include <string>
#include <vector>

#include "convert/frompdf/conv_pages.h"
#include "pdf/result.h"

namespace kavro::convert::frompdf {

pdf::Status pdf_to_docx(const std::vector<pdf::ConvPage>& pages, const std::string& dest);
pdf::Status pdf_to_xlsx(const std::vector<pdf::ConvPage>& pages, const std::string& dest);
pdf::Status pdf_to_pptx(const std::vector<pdf::ConvPage>& pages, const std::string& dest);

// The writer of `kind` ("docx", "xlsx", "pptx"); unsupported for any other.
pdf::Status write_office_file(std::string_view kind, const std::vector<pdf::ConvPage>& pages, const std::string& dest);

}  // namespace kavro::convert::frompdf
