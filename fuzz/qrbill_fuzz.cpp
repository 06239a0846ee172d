// Feeds arbitrary QR-code texts to the QR-bill reader and its validator. The
// input is the code's payload, then optionally a form feed and the text of
// the page it was found on. Besides the sanitizers, one property is checked:
// a bill read without a blocking issue, written as a payload again, reads
// back to a bill that writes the same payload and still has no blocking
// issue. The reader takes the first line reading "EPD" as the trailer, even
// a field's, so payloads with such a field are left out of that check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qrbill/bill.h"
#include "qrbill/read.h"
#include "qrbill/references.h"

namespace {

// Lines 0 to 29 hold the header and the fields; line 30 is the trailer.
bool field_reads_trailer(std::string_view payload) {
  constexpr std::size_t kFieldLines = 30;
  std::size_t start = 0;
  for (std::size_t line = 0; line < kFieldLines; ++line) {
    const std::size_t end = payload.find("\r\n", start);
    if (payload.substr(start, end - start) == "EPD") return true;
    if (end == std::string_view::npos) return false;
    start = end + 2;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::qrbill;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\f');
  const std::string_view payload = input.substr(0, feed);
  const std::string_view page_text = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);

  const kavro::ipc::Found found = found_from_payload(0, std::string(payload), page_text);
  if (!found.bill) return 0;
  const kavro::ipc::Bill& bill = *found.bill;
  (void)qr_reference(bill.reference);
  (void)creditor_reference(bill.reference);
  (void)parse_amount(bill.amount);
  if (has_blocking_issue(found.issues)) return 0;

  const std::string written = qr_bill_payload(bill);
  if (field_reads_trailer(written)) return 0;
  const kavro::ipc::Found again = found_from_payload(0, written, page_text);
  if (!again.bill || has_blocking_issue(again.issues) || qr_bill_payload(*again.bill) != written) std::abort();
  return 0;
}
