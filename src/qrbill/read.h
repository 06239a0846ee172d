// Reading Swiss QR bills back from the pages of an open document: every QR
// code found on the rendered pages, parsed as a bill where it is one,
// validated, and compared with the page's own text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {
class PdfiumDocument;
}

namespace kavro::qrbill {

// The texts of every QR code decoded in an 8-bit grey image (rows top to
// bottom), in the reader's order; codes whose data is not UTF-8 are left out.
std::vector<std::string> decode_qr_codes(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

// One found code: the bill, its issues and the text comparisons. An empty
// `page_text` means the page has no text.
ipc::Found found_from_payload(std::uint16_t page, std::string payload, std::string_view page_text);

// An empty list reads the first 200 pages. A listed page outside the document
// is bad_range, and a page listed twice is read once. Only rendering fails
// otherwise.
pdf::Result<std::vector<ipc::Found>> read_qr_bills(const pdf::PdfiumDocument& doc,
                                                   const std::vector<std::uint16_t>& pages);

}  // namespace kavro::qrbill
