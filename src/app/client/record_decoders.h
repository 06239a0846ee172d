// Readers of the records nested in engine replies (text spans, a found QR
// bill and its addresses and issues, the privacy report with its hits and
// signatures). Each takes the reply's reader positioned before a value and
// records its failure on the reader.
#pragma once

#include <optional>
#include <vector>

#include "ipc/json_reader.h"
#include "ipc/resp.h"

namespace kavro::app {

[[nodiscard]] bool read_span(ipc::JsonReader& r, std::vector<ipc::Span>& out);
// null gives no bill.
[[nodiscard]] bool read_optional_bill(ipc::JsonReader& r, std::optional<ipc::Bill>& out);
[[nodiscard]] bool read_bill_record(ipc::JsonReader& r, ipc::Bill& out);
[[nodiscard]] bool read_address(ipc::JsonReader& r, ipc::Address& out);
[[nodiscard]] bool read_issue_list(ipc::JsonReader& r, std::vector<ipc::Issue>& out);
[[nodiscard]] bool read_report(ipc::JsonReader& r, ipc::Report& out);
[[nodiscard]] bool read_hit_list(ipc::JsonReader& r, std::vector<ipc::Hit>& out);
[[nodiscard]] bool read_sig_info(ipc::JsonReader& r, std::vector<ipc::SigInfo>& out);

}  // namespace kavro::app
