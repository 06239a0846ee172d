#include "app/client/command_codecs.h"

#include "app/client/record_decoders.h"
#include "app/client/record_reader.h"
#include "app/client/request_encoder.h"

namespace kavro::app {

bool read_bill(ipc::JsonReader& r, ipc::Bill& out) { return read_bill_record(r, out); }

bool read_u16_list(ipc::JsonReader& r, std::vector<std::uint16_t>& out) {
  return json::read_list(r, out, [&](std::uint16_t& v) { return json::read_u16(r, v); }, "a list of page indices");
}

bool bill_within_limits(const ipc::Bill& bill) {
  const auto address_bytes = [](const ipc::Address& a) {
    return a.kind.size() + a.name.size() + a.street.size() + a.number.size() + a.postcode.size() + a.town.size() +
           a.country.size();
  };
  std::size_t bytes = bill.iban.size() + bill.amount.size() + bill.currency.size() + bill.ref_type.size() +
                      bill.reference.size() + bill.message.size() + bill.bill_info.size() +
                      address_bytes(bill.creditor) + address_bytes(bill.debtor);
  for (const auto& line : bill.alt) bytes += line.size();
  return bill.alt.size() <= kMaxBillAltLines && bytes < kMaxBillBytes;
}

void write_attachments(ipc::JsonWriter& w, const std::vector<std::pair<std::string, std::uint64_t>>& attachments) {
  w.key("attachments").begin_array();
  for (const auto& [name, size] : attachments) w.begin_array().string(name).u64(size).end_array();
  w.end_array();
}

void write_sig_infos(ipc::JsonWriter& w, const std::vector<ipc::SigInfo>& signatures) {
  w.key("signatures").begin_array();
  for (const auto& s : signatures) ipc::write_sig_info(w, s);
  w.end_array();
}

void write_rect_field(ipc::JsonWriter& w, const std::array<float, 4>& rect) {
  w.key("rect");
  write_f32_list(w, rect);
}

void write_issue(ipc::JsonWriter& w, const std::vector<ipc::Issue>& issues) {
  w.begin_array();
  for (const auto& issue : issues) {
    w.begin_object().key("field").string(issue.field).key("code").string(issue.code).key("error").boolean(issue.error)
        .end_object();
  }
  w.end_array();
}

void write_opt_bool_field(ipc::JsonWriter& w, std::string_view key, const std::optional<bool>& value) {
  w.key(key);
  if (value) {
    w.boolean(*value);
  } else {
    w.null();
  }
}

}  // namespace kavro::app
