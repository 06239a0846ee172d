#include "qrbill/add.h"

#include "pdf/decorate/bill_page.h"
#include "pdf/decorate/bill_strip.h"
#include "pdf/document.h"
#include "pdf/write.h"
#include "qrbill/bill.h"
#include "qrbill/draw.h"

namespace kavro::qrbill {

pdf::Status run_qr_add(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                       const ipc::Bill& bill, const std::string& lang, const std::string& place, std::uint16_t page,
                       const pdf::PdfiumDocument* shown) {
  if (has_blocking_issue(validate_qr_bill(bill))) return pdf::fail(pdf::ErrorCode::unsupported);
  if (place != "bottom" && place != "new") return pdf::fail(pdf::ErrorCode::unsupported);
  auto area = draw_qr_bill(bill, lang);
  if (!area) return std::unexpected(area.error());
  // A page outside the document is the placing's to refuse.
  if (place == "bottom" && shown != nullptr && page < pdf::page_count(*shown)) {
    auto occupied = pdf::bill_band_shows_content(*shown, page);
    if (!occupied) return std::unexpected(occupied.error());
    if (*occupied)
      return pdf::fail(ipc::EngineError::with_reason(pdf::ErrorCode::unsupported, ipc::ErrorReason::bill_over_content));
  }
  return pdf::write_verified(out, expected_pages, [&](const std::string& tmp) {
    return pdf::place_bill_area(source, tmp, *area, place, page);
  });
}

}  // namespace kavro::qrbill
