// The Swiss QR bill's data rules: its validation, the payload its QR code
// carries, and the text forms both share. Pure functions of the bill, linked
// by the engine and the application alike, so both report the same issues.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "ipc/resp.h"

namespace kavro::qrbill {

// The most bytes of payload a version-25 QR code holds at level M.
inline constexpr std::size_t kMaxPayloadBytes = 997;

// Every Unicode white space removed, then full upper-casing.
std::string compact(std::string_view text);

// All of name, street, number, postcode, town and country blank; kind is not looked at.
bool is_empty_address(const ipc::Address& address);

// The amount in the one form banks take: digits, then optionally a point and
// one or two digits, from 0.01 to 999999999.99. On success the integer digits
// without leading zeros (at least "0") and the decimals padded to two.
struct Amount {
  std::string units;
  std::string cents;
};
std::optional<Amount> parse_amount(std::string_view trimmed);

// The issues in the order the rules run; empty for a valid bill.
std::vector<ipc::Issue> validate_qr_bill(const ipc::Bill& bill);

// True when some issue blocks drawing (every issue but the bill-information warning).
bool has_blocking_issue(const std::vector<ipc::Issue>& issues);

// The compact IBAN is 21 bytes and its 5th to 9th are a QR institution id (30000 to 31999).
bool has_qr_iban(std::string_view compact_iban);

// The seven payload lines of an address: all empty for an empty address.
std::vector<std::string> address_lines(const ipc::Address& address);

// The payload text, lines joined by CR LF, no line break at the end.
std::string qr_bill_payload(const ipc::Bill& bill);

}  // namespace kavro::qrbill
