#include "app/client/command_codecs.h"

#include "ipc/record_codec.h"

namespace kavro::app {

bool read_bill(ipc::JsonReader& r, ipc::Bill& out) { return ipc::codec::read(r, out); }

bool read_u16_list(ipc::JsonReader& r, std::vector<std::uint16_t>& out) {
  return ipc::codec::read(r, out, {}, {.expected = "a list of page indices"});
}

bool read_f32_list(ipc::JsonReader& r, std::vector<float>& out) { return ipc::codec::read(r, out); }

bool read_decor(ipc::JsonReader& r, ipc::Decor& out) { return ipc::codec::read(r, out); }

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

}  // namespace kavro::app
