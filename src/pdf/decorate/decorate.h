// Page decorations: a line of text (page numbers, a header or a footer) near
// a page edge, or a large, faint watermark across the page, drawn in
// Helvetica so that nothing needs embedding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// Reads `source`, stamps the chosen pages (every page when `indices` is
// empty) and writes the result to `output`. "{n}" in the text becomes the
// page's number (decor.start on the first page), "{total}" the last number.
Status stamp_decorations(const std::string& source, const std::string& output, const ipc::Decor& decor,
                         const std::vector<std::uint16_t>& indices);

// stamp_decorations through a verified temporary beside `out` that must keep
// `expected_pages` pages.
Status run_decorate(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                    const ipc::Decor& decor, const std::vector<std::uint16_t>& indices);

// Registers `object` in the page's own resources under `base_name`, or that
// name followed by as many "x" as make it free; with `replace`, under
// `base_name` itself in place of what it named. Returns the name used.
Result<std::string> ensure_page_resources(PdfObjects& doc, ipc::ObjectRef page, std::string_view category,
                                          std::string_view base_name, const QPDFObjectHandle& object,
                                          bool replace = false);

// Removes each file, ignoring failures.
void remove_temp_files(const std::vector<std::string>& paths);

}  // namespace kavro::pdf
