// The QrAdd request's writer: a valid bill drawn and placed on a copy of the
// source, verified and renamed over the output.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {
class PdfiumDocument;
}

namespace kavro::qrbill {

// unsupported for a bill with a blocking issue or a place other than "bottom"
// or "new" (before anything is drawn); then the errors of drawing; for
// "bottom", unsupported with the reason bill_over_content when `shown` (the
// source as PDFium opened it) shows anything where the bill would go; then the
// errors of placing and write_verified. `out` keeps `expected_pages` pages or
// is left as it was.
pdf::Status run_qr_add(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                       const ipc::Bill& bill, const std::string& lang, const std::string& place, std::uint16_t page,
                       const pdf::PdfiumDocument* shown);

}  // namespace kavro::qrbill
