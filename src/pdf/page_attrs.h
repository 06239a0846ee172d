// Page facts read through the object model (inherited attributes, the visible
// box, the rotation), drawing added on top of a page's content, and the
// PDFium test of whether a page looks like a scan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;
class PdfiumDocument;
struct fpdf_page_t__;

// [x0, y0, x1, y1] in points, x0 <= x1 and y0 <= y1.
using BoxF = std::array<float, 4>;

// `key` without its slash ("MediaBox"), looked up on the dictionary and then
// along its Parent references, kMaxParentChain dictionaries at most. A
// page's Parent is the node that lists it once PageTree::read has read its
// tree. The value comes back with a
// reference followed, as a direct copy (streams stay as they are); absent for
// every fault in the chain.
std::optional<QPDFObjectHandle> inherited_page_attr(PdfObjects& doc, ipc::ObjectRef ref, std::string_view key);

// MediaBox cut by CropBox where they overlap; unsupported without a usable
// MediaBox (there is no default page size).
Result<BoxF> effective_page_box(PdfObjects& doc, ipc::ObjectRef page);

// 0, 90, 180 or 270; every fault gives 0.
std::uint16_t page_rotation(PdfObjects& doc, ipc::ObjectRef page);

// Contents becomes [q, old content..., Q + `content`], so the old graphics
// state cannot leak into the new drawing. The page's Resources are not
// touched: whatever `content` names must be there already.
Status append_page_content(PdfObjects& doc, ipc::ObjectRef page, std::string content);

// Images and no visible text among the page's first 20,000 top-level objects;
// false for every fault.
bool is_scanned_page(const PdfiumDocument& doc, std::uint16_t index);
// The same of a page already loaded.
bool is_scanned_page(fpdf_page_t__* page);

}  // namespace kavro::pdf
