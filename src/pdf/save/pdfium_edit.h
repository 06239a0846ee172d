// What the PDFium stages of a save share: the one mapping of PDFium's
// failures to engine errors, writing a document as a whole new file, and
// owners for page objects that are not (or no longer) on a page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/handles.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

// PDFium's last error: file io, format corrupted, password
// password_required, anything else internal naming `what` failed.
EngineError pdfium_failure(std::string_view what);

// The whole document (not an incremental update) to `path`, created or
// truncated. A file that cannot be created or written is io.
Status save_pdfium_copy(const PdfiumDocument& doc, const std::string& path);

// The same, in memory.
Result<std::string> save_pdfium_bytes(const PdfiumDocument& doc);

// Appends copies of the pages of `from` (0-based, in the order given) to
// `into`, with everything they use; internal when PDFium refuses.
Status import_pages(const PdfiumDocument& into, const PdfiumDocument& from, const std::vector<int>& pages);

// The same from pages that import_pages copied, which hold their boxes and
// turn as their own already: none is loaded (and its content parsed again)
// to give them those.
Status import_copied_pages(const PdfiumDocument& into, const PdfiumDocument& from, const std::vector<int>& pages);

// Destroys a page object that no page holds.
struct PageObjectDestroyer {
  void operator()(fpdf_pageobject_t__* object) const;
};
using LoosePageObject = std::unique_ptr<fpdf_pageobject_t__, PageObjectDestroyer>;

}  // namespace kavro::pdf
