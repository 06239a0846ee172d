// Readers of engine replies on the shared pull reader: the whole Resp and the
// records nested in it (text spans, a found QR bill and its addresses and
// issues, the privacy report with its hits and signatures). Each takes the
// reply's reader positioned before a value and records its failure on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json_reader.h"
#include "ipc/resp.h"

namespace kavro::app {

// Arrays and objects open at once while a reply is read, its envelope
// included; the values of skipped members do not count and may nest freely.
inline constexpr std::size_t kReplyMaxDepth = ipc::kJsonMaxDepth;

// The number of a Resp variant name (exact bytes), and the failure text
// naming an unknown one and listing the 15 names.
std::optional<std::size_t> resp_variant_index(std::string_view name);
std::string unknown_resp_variant(std::string_view name);

// One Resp in its externally tagged form; the caller checks what follows.
[[nodiscard]] bool read_resp_value(ipc::JsonReader& r, ipc::Resp& out);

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
