#include "qrbill/bill.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "base/utf8.h"
#include "qrbill/references.h"

namespace kavro::qrbill {
namespace {

using ipc::Issue;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }

bool all_of(std::string_view text, std::size_t from, bool (*test)(char)) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), test);
}

bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }
std::size_t chars(std::string_view text) { return base::utf8_char_count(text); }

bool valid_iban(std::string_view c) {
  if (c.size() < 15 || c.size() > 34 || !all_of(c, 0, is_alnum)) return false;
  if (!is_upper(c[0]) || !is_upper(c[1]) || !is_digit(c[2]) || !is_digit(c[3])) return false;
  std::string moved(c.substr(4));
  moved += c.substr(0, 4);
  return mod97(moved) == 1;
}

bool valid_qrr(std::string_view r) {
  if (r.size() != 27 || !all_of(r, 0, is_digit)) return false;
  return qr_check_digit(r.substr(0, 26)) == r[26];
}

bool valid_scor(std::string_view r) {
  if (r.size() < 5 || r.size() > 25 || !r.starts_with("RF") || !is_digit(r[2]) || !is_digit(r[3])) return false;
  if (!all_of(r, 4, is_alnum)) return false;
  std::string moved(r.substr(4));
  moved += r.substr(0, 4);
  return mod97(moved) == 1;
}

bool in_charset(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x17F) || (c >= 0x218 && c <= 0x21B) || c == 0x20AC;
}

bool text_in_charset(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Char next = base::decode_utf8(text, at);
    if (!next.valid || !in_charset(next.code)) return false;
    at += next.length;
  }
  return true;
}

void validate_address(std::vector<Issue>& issues, const std::string& prefix, const ipc::Address& a, bool required) {
  const auto add = [&](const char* part, const char* code) { issues.push_back({prefix + part, code, true}); };
  if (is_empty_address(a)) {
    if (required) add("", "addressMissing");
    return;
  }
  if (a.kind == "K") add("", "combinedAddress");
  if (blank(a.name)) add(".name", "required");
  if (chars(a.name) > 70) add(".name", "tooLong");
  if (chars(a.street) > 70) add(".street", "tooLong");
  if (chars(a.number) > 16) add(".number", "tooLong");
  if (blank(a.postcode)) add(".postcode", "required");
  if (chars(a.postcode) > 16) add(".postcode", "tooLong");
  if (blank(a.town)) add(".town", "required");
  if (chars(a.town) > 35) add(".town", "tooLong");
  if (a.country.size() != 2 || !is_upper(a.country[0]) || !is_upper(a.country[1])) add(".country", "country");
}

// Line breaks inside a value become spaces, so no value can add lines.
std::string clean_line(std::string_view value) {
  std::string line(value);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace

std::string compact(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Char next = base::decode_utf8(text, at);
    if (!(next.valid && base::is_white_space(next.code))) kept.append(text.substr(at, next.length));
    at += next.length;
  }
  return base::upper_case(kept);
}

bool is_empty_address(const ipc::Address& a) {
  return blank(a.name) && blank(a.street) && blank(a.number) && blank(a.postcode) && blank(a.town) && blank(a.country);
}

std::optional<Amount> parse_amount(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view units = text.substr(0, point);
  const std::string_view cents = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (units.empty() || !all_of(units, 0, is_digit)) return std::nullopt;
  if (point != std::string_view::npos && (cents.empty() || cents.size() > 2 || !all_of(cents, 0, is_digit)))
    return std::nullopt;
  Amount amount;
  amount.units = std::string(units.substr(std::min(units.find_first_not_of('0'), units.size() - 1)));
  amount.cents = std::string(cents);
  amount.cents.resize(2, '0');
  // Nine integer digits at most; zero itself is no amount.
  if (amount.units.size() > 9 || (amount.units == "0" && amount.cents == "00")) return std::nullopt;
  return amount;
}

bool has_qr_iban(std::string_view c) {
  if (c.size() != 21 || !all_of(c.substr(4, 5), 0, is_digit)) return false;
  const int iid = std::stoi(std::string(c.substr(4, 5)));
  return iid >= 30000 && iid <= 31999;
}

std::vector<Issue> validate_qr_bill(const ipc::Bill& bill) {
  std::vector<Issue> issues;
  const std::string iban = compact(bill.iban);
  if (!valid_iban(iban)) {
    issues.push_back({"iban", "iban", true});
  } else if (!(iban.starts_with("CH") || iban.starts_with("LI")) || iban.size() != 21) {
    issues.push_back({"iban", "ibanCountry", true});
  }
  validate_address(issues, "creditor", bill.creditor, true);
  validate_address(issues, "debtor", bill.debtor, false);

  const std::string_view amount = base::trim_white_space(bill.amount);
  if (!amount.empty() && !parse_amount(amount)) issues.push_back({"amount", "amount", true});
  if (bill.currency != "CHF" && bill.currency != "EUR") issues.push_back({"currency", "currency", true});

  const bool qr_iban = has_qr_iban(iban);
  const std::string reference = compact(bill.reference);
  if (bill.ref_type == "QRR") {
    if (!qr_iban) issues.push_back({"reference", "qrrNeedsQrIban", true});
    if (!valid_qrr(reference)) issues.push_back({"reference", "qrr", true});
  } else if (bill.ref_type == "SCOR" || bill.ref_type == "NON") {
    if (qr_iban) issues.push_back({"reference", "qrIbanNeedsQrr", true});
    if (bill.ref_type == "SCOR" && !valid_scor(reference)) issues.push_back({"reference", "scor", true});
    if (bill.ref_type == "NON" && !blank(bill.reference)) issues.push_back({"reference", "nonWithRef", true});
  } else {
    issues.push_back({"reference", "refType", true});
  }

  if (chars(bill.message) + chars(bill.bill_info) > 140) issues.push_back({"message", "tooLong", true});
  if (!bill.bill_info.empty() && !bill.bill_info.starts_with("//")) issues.push_back({"billInfo", "billInfo", false});
  if (bill.alt.size() > 2 || std::ranges::any_of(bill.alt, [](const auto& a) { return chars(a) > 100; }))
    issues.push_back({"alt", "tooLong", true});

  const std::array<const std::string*, 12> scanned{
      &bill.creditor.name,   &bill.creditor.street, &bill.creditor.number, &bill.creditor.postcode,
      &bill.creditor.town,   &bill.debtor.name,     &bill.debtor.street,   &bill.debtor.number,
      &bill.debtor.postcode, &bill.debtor.town,     &bill.message,         &bill.bill_info};
  if (!std::ranges::all_of(scanned, [](const std::string* text) { return text_in_charset(*text); }))
    issues.push_back({"text", "charset", true});

  // Counted in bytes, the unit of the QR code's capacity, so a valid bill always fits.
  if (qr_bill_payload(bill).size() > kMaxPayloadBytes) issues.push_back({"text", "tooLong", true});
  return issues;
}

bool has_blocking_issue(const std::vector<Issue>& issues) {
  return std::ranges::any_of(issues, [](const Issue& issue) { return issue.error; });
}

std::vector<std::string> address_lines(const ipc::Address& a) {
  if (is_empty_address(a)) return std::vector<std::string>(7);
  return {a.kind.empty() ? "S" : a.kind, a.name, a.street, a.number, a.postcode, a.town, a.country};
}

std::string qr_bill_payload(const ipc::Bill& bill) {
  std::vector<std::string> lines{"SPC", "0200", "1", compact(bill.iban)};
  const auto append = [&](const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  append(address_lines(bill.creditor));
  append(std::vector<std::string>(7));
  lines.emplace_back(base::trim_white_space(bill.amount));
  lines.push_back(bill.currency);
  append(address_lines(bill.debtor));
  lines.push_back(bill.ref_type);
  lines.push_back(compact(bill.reference));
  lines.push_back(bill.message);
  lines.emplace_back("EPD");
  if (!bill.bill_info.empty() || !bill.alt.empty()) lines.push_back(bill.bill_info);
  for (std::size_t i = 0; i < bill.alt.size() && i < 2; ++i) lines.push_back(bill.alt[i]);

  std::string payload;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) payload += "\r\n";
    payload += clean_line(lines[i]);
  }
  return payload;
}

}  // namespace kavro::qrbill
