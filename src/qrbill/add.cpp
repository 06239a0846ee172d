#include "qrbill/add.h"

#include "pdf/decorate/bill_page.h"
#include "pdf/write.h"
#include "qrbill/bill.h"
#include "qrbill/draw.h"

namespace kavro::qrbill {

pdf::Status run_qr_add(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                       const ipc::Bill& bill, const std::string& lang, const std::string& place, std::uint16_t page) {
  if (has_blocking_issue(validate_qr_bill(bill))) return pdf::fail(pdf::ErrorCode::unsupported);
  if (place != "bottom" && place != "new") return pdf::fail(pdf::ErrorCode::unsupported);
  auto area = draw_qr_bill(bill, lang);
  if (!area) return std::unexpected(area.error());
  return pdf::write_verified(out, expected_pages, [&](const std::string& tmp) {
    return pdf::place_bill_area(source, tmp, *area, place, page);
  });
}

}  // namespace kavro::qrbill
