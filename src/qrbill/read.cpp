#include "qrbill/read.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/render.h"
#include "pdf/text.h"
#include "qrbill/bill.h"

namespace kavro::qrbill {
namespace {

// Without a list, pages beyond these are not read.
constexpr std::uint16_t kDefaultPages = 200;
constexpr std::int32_t kRenderWidthCap = 3200;
constexpr float kRenderDpi = 200;

// Pieces between line feeds, each without its trailing carriage returns.
std::vector<std::string> payload_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

ipc::Address parse_address_block(const std::vector<std::string>& lines, std::size_t first) {
  return {lines[first],     lines[first + 1], lines[first + 2], lines[first + 3],
          lines[first + 4], lines[first + 5], lines[first + 6]};
}

// The usual decimal syntax of a 64-bit float, inf and nan included.
std::optional<double> parse_double(std::string_view text) {
  if (text.starts_with('+') && !(text.size() > 1 && (text[1] == '-' || text[1] == '+'))) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone: tell overflow from underflow by the exponent.
    const std::size_t e = text.find_first_of("eE");
    const bool negative = text.starts_with('-');
    const bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
    value = tiny ? 0.0 : HUGE_VAL;
    if (negative) value = -value;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return value;
}

// What may stand between the digits of one printed number: the thousands
// separators below and the comma of English grouping.
constexpr std::array<std::string_view, 7> kGroupingMarks{" ", "'", "\u2019", "\u00A0", "\u202F", ".", ","};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space_mark(std::string_view mark) { return mark == " " || mark == "\u00A0" || mark == "\u202F"; }

// Whether the digits that end `before` are the decimals of another number
// ("2 117.25" before " 234.50"), not a group of thousands: a run of other
// than three digits right after a decimal mark and a digit.
bool ends_with_decimals(std::string_view before) {
  std::size_t digits = 0;
  while (digits < before.size() && is_digit(before[before.size() - 1 - digits])) ++digits;
  if (digits == 3 || digits + 2 > before.size()) return false;
  const char mark = before[before.size() - 1 - digits];
  return (mark == '.' || mark == ',') && is_digit(before[before.size() - 2 - digits]);
}

// Whether the number printed at text[start, end) goes on past either end: a
// digit, or a grouping mark and a digit, right beside it. "234.50" in "Total
// CHF 1234.50" or "1'234.50" is part of another amount; in "2 117.25 234.50"
// or "234.50 2 pieces" it stands alone, since groups never follow decimals.
bool continues_number(std::string_view text, std::size_t start, std::size_t end) {
  const std::string_view before = text.substr(0, start);
  const std::string_view after = text.substr(end);
  if ((!before.empty() && is_digit(before.back())) || (!after.empty() && is_digit(after.front()))) return true;
  for (const std::string_view mark : kGroupingMarks) {
    if (before.ends_with(mark) && before.size() > mark.size() && is_digit(before[before.size() - mark.size() - 1]) &&
        !(is_space_mark(mark) && ends_with_decimals(before.substr(0, before.size() - mark.size())))) {
      return true;
    }
    if (!is_space_mark(mark) && after.starts_with(mark) && after.size() > mark.size() && is_digit(after[mark.size()])) {
      return true;
    }
  }
  return false;
}

// Whether `candidate` is printed in `text` as a number of its own.
bool printed_alone(std::string_view candidate, std::string_view text) {
  for (std::size_t at = text.find(candidate); at != std::string_view::npos; at = text.find(candidate, at + 1)) {
    if (!continues_number(text, at, at + candidate.size())) return true;
  }
  return false;
}

// The amount as a page may print it: 14 forms of thousands and decimal
// separators, each standing alone.
bool amount_printed(std::string_view amount, std::string_view text) {
  const auto value = parse_double(amount);
  if (!value) return false;
  std::vector<char> buffer(400);
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.2f", *value);
  const std::string written(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
  const std::size_t point = written.find('.');
  const std::string units = written.substr(0, point);
  const std::string cents = point == std::string::npos ? "00" : written.substr(point + 1);
  std::vector<std::string> groups;
  for (std::size_t end = units.size(); end > 0;) {
    const std::size_t start = end >= 3 ? end - 3 : 0;
    groups.insert(groups.begin(), units.substr(start, end - start));
    end = start;
  }
  static constexpr std::array<std::string_view, 7> kThousands{"", " ", "'", "\u2019", "\u00A0", "\u202F", "."};
  for (std::string_view thousands : kThousands) {
    std::string joined;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (i > 0) joined += thousands;
      joined += groups[i];
    }
    for (const char decimal : {'.', ','}) {
      std::string candidate = joined;
      candidate += decimal;
      candidate += cents;
      if (printed_alone(candidate, text)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> decode_qr_codes(std::span<const std::uint8_t> grey, std::uint32_t width,
                                         std::uint32_t height) {
  const ZXing::ImageView image(grey.data(), static_cast<int>(width), static_cast<int>(height), ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  std::vector<std::string> texts;
  for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints)) {
    if (!result.isValid()) continue;
    const ZXing::ByteArray& bytes = result.bytes();
    std::string text(bytes.begin(), bytes.end());
    if (base::is_valid_utf8(text)) texts.push_back(std::move(text));
  }
  return texts;
}

ipc::Found found_from_payload(std::uint16_t page, std::string payload, std::string_view page_text) {
  ipc::Found found;
  found.page = page;
  std::string_view body = payload;
  while (body.starts_with("\uFEFF")) body.remove_prefix(3);
  const std::vector<std::string> lines = payload_lines(body);
  found.payload = std::move(payload);
  if (lines.size() < 31 || lines[0] != "SPC" || !lines[1].starts_with("02")) return found;

  ipc::Bill bill;
  bill.iban = lines[3];
  bill.creditor = parse_address_block(lines, 4);
  bill.amount = lines[18];
  bill.currency = lines[19];
  bill.debtor = parse_address_block(lines, 20);
  if (bill.debtor.name.empty() && bill.debtor.postcode.empty() && bill.debtor.town.empty()) bill.debtor = {};
  bill.ref_type = lines[27];
  bill.reference = lines[28];
  bill.message = lines[29];
  const auto trailer = std::ranges::find(lines, "EPD");
  if (trailer != lines.end() && trailer + 1 != lines.end()) {
    bill.bill_info = *(trailer + 1);
    for (auto it = trailer + 2; it < lines.end() && bill.alt.size() < 2; ++it) {
      if (!it->empty()) bill.alt.push_back(*it);
    }
  }
  found.issues = validate_qr_bill(bill);

  const std::string comparison = page_text.empty() ? std::string() : compact(page_text);
  if (!comparison.empty()) {
    // An empty account is in every text as a substring, and printed nowhere.
    const std::string iban = compact(bill.iban);
    found.iban_in_text = !iban.empty() && comparison.find(iban) != std::string::npos;
  }
  const std::string_view amount = base::trim_white_space(bill.amount);
  if (!amount.empty() && !page_text.empty()) found.amount_in_text = amount_printed(amount, page_text);
  found.bill = std::move(bill);
  return found;
}

pdf::Result<std::vector<ipc::Found>> read_qr_bills(const pdf::PdfiumDocument& doc,
                                                   const std::vector<std::uint16_t>& pages) {
  const std::uint16_t count = pdf::page_count(doc);
  std::vector<std::uint16_t> chosen;
  if (pages.empty()) {
    for (std::uint16_t i = 0; i < std::min(count, kDefaultPages); ++i) chosen.push_back(i);
  } else {
    std::vector<bool> listed(count);
    for (const std::uint16_t page : pages) {
      if (page >= count) return pdf::fail(pdf::ErrorCode::bad_range);
      if (!listed[page]) chosen.push_back(page);
      listed[page] = true;
    }
  }

  std::vector<ipc::Found> found;
  for (const std::uint16_t page : chosen) {
    auto bitmap = pdf::render_page_bitmap(doc, page, kRenderWidthCap, kRenderDpi);
    if (!bitmap) return std::unexpected(bitmap.error());
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(bitmap->width) * bitmap->height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
      const std::uint8_t* p = &bitmap->pixels[i * 3];
      grey[i] = static_cast<std::uint8_t>((1063u * p[0] + 3576u * p[1] + 361u * p[2]) / 5000u);
    }
    const std::vector<std::string> texts = decode_qr_codes(grey, bitmap->width, bitmap->height);
    if (texts.empty()) continue;
    const auto text = pdf::page_text(doc, page);
    const std::string page_text = text ? *text : std::string();
    for (const std::string& payload : texts) found.push_back(found_from_payload(page, payload, page_text));
  }
  return found;
}

}  // namespace kavro::qrbill
