#include "convert/frompdf/cell_typing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/unicode.h"

namespace kavro::convert::frompdf {
namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::size_t kMaxNumberBytes = 18;
constexpr std::size_t kMaxDecimals = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string without_spaces(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text.substr(i, 2) == kNoBreakSpace) {
      i += 2;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::size_t count_separators(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c == ',' || c == '.'; }));
}

// Bytes after the last separator, or none; one separator followed by exactly
// three bytes groups thousands unless what precedes it reads as "0".
std::size_t decimals_of(std::string_view text) {
  const std::size_t last = text.find_last_of(",.");
  if (last == std::string_view::npos) return 0;
  const std::size_t after = text.size() - last - 1;
  if (count_separators(text) == 1 && after == 3) {
    std::string before = without_spaces(text.substr(0, last));
    if (!before.empty() && before.front() == '-') before.erase(0, 1);
    return before == "0" ? 3 : 0;
  }
  return after;
}

std::string zeros(std::size_t n) { return std::string(std::min(n, kMaxDecimals), '0'); }

// Removes white space (the Unicode property) at the end or the start.
std::string_view trim_end(std::string_view s) {
  const std::string_view trimmed = base::trim_white_space(s);
  return s.substr(0, static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size());
}
std::string_view trim_start(std::string_view s) {
  const std::string_view trimmed = base::trim_white_space(s);
  return s.substr(static_cast<std::size_t>(trimmed.data() - s.data()));
}

bool plain_mark(std::string_view mark) {
  return std::all_of(mark.begin(), mark.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '.';
  });
}

}  // namespace

std::optional<double> cell_value(std::string_view text) {
  std::string s = without_spaces(text);
  if (s.empty() || s.size() > kMaxNumberBytes) return std::nullopt;
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    s.erase(0, 1);
    if (s.empty()) return std::nullopt;
  }
  if (!is_digit(s.front())) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c) || c == ',' || c == '.'; })) {
    return std::nullopt;
  }
  std::string number;
  const std::size_t separators = count_separators(s);
  if (separators == 0) {
    if (s.size() > 1 && s.front() == '0') return std::nullopt;
    number = s;
  } else if (separators == 1) {
    const std::size_t at = s.find_first_of(",.");
    const std::string integer = s.substr(0, at), fraction = s.substr(at + 1);
    if (integer.size() > 1 && integer.front() == '0') return std::nullopt;
    if (fraction.empty()) return std::nullopt;
    if (fraction.size() == 3 && integer != "0") return std::nullopt;
    number = integer + "." + fraction;
  } else {
    const std::size_t at = s.find_last_of(",.");
    const char decimal = s[at];
    const char thousands = decimal == '.' ? ',' : '.';
    const std::string head = s.substr(0, at), fraction = s.substr(at + 1);
    if (head.find(decimal) != std::string::npos || fraction.empty()) return std::nullopt;
    std::vector<std::string> groups;
    std::size_t start = 0;
    for (;;) {
      const std::size_t next = head.find(thousands, start);
      groups.push_back(head.substr(start, next == std::string::npos ? std::string::npos : next - start));
      if (next == std::string::npos) break;
      start = next + 1;
    }
    if (groups.size() < 2) return std::nullopt;
    const std::string& first = groups.front();
    if (first.empty() || first.size() > 3 || (first.size() > 1 && first.front() == '0')) return std::nullopt;
    for (std::size_t g = 1; g < groups.size(); ++g) {
      if (groups[g].size() != 3) return std::nullopt;
    }
    for (const auto& group : groups) number += group;
    number += "." + fraction;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return negative ? -value : value;
}

TypedCell type_cell(std::string_view text) {
  const std::string_view t = base::trim_white_space(text);
  if (!t.empty() && t.back() == '%') {
    const std::string_view s = trim_end(t.substr(0, t.size() - 1));
    const auto value = s.empty() ? std::nullopt : cell_value(s);
    if (!value) return {};
    const std::size_t decimals = decimals_of(s);
    return {true, *value / 100, decimals == 0 ? "0%" : "0." + zeros(decimals) + "%"};
  }
  static constexpr std::array<std::string_view, 8> kMarks{"CHF", "EUR", "USD", "GBP", "Fr.", "€", "$", "£"};
  for (std::size_t m = 0; m < kMarks.size(); ++m) {
    const std::string_view mark = kMarks[m];
    if (t.size() < (m < 6 ? 3U : 2U)) continue;
    for (const bool at_end : {true, false}) {
      std::string_view amount;
      if (at_end && t.ends_with(mark)) {
        amount = trim_end(t.substr(0, t.size() - mark.size()));
      } else if (!at_end && t.starts_with(mark)) {
        amount = trim_start(t.substr(mark.size()));
      } else {
        continue;
      }
      const auto value = amount.empty() ? std::nullopt : cell_value(amount);
      if (!value) return {};
      const std::size_t decimals = decimals_of(amount);
      const std::string pattern = decimals == 0 ? "#,##0" : "#,##0." + zeros(decimals);
      const std::string shown = plain_mark(mark) ? "\"" + std::string(mark) + "\"" : std::string(mark);
      std::string format = at_end ? pattern : shown;
      format += ' ';
      format += at_end ? shown : pattern;
      return {true, *value, std::move(format)};
    }
  }
  const auto value = cell_value(t);
  if (!value) return {};
  const std::size_t decimals = decimals_of(t);
  std::size_t separators = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ',' || t[i] == '.' || t[i] == ' ') ++separators;
    if (t.substr(i, 2) == kNoBreakSpace) ++separators;
  }
  const bool grouped = separators > (decimals > 0 ? 1U : 0U);
  const std::string pattern = grouped ? "#,##0" : "0";
  const std::string format = decimals == 0 ? pattern : pattern + "." + zeros(decimals);
  if (format == "0") return {true, *value, std::nullopt};
  return {true, *value, format};
}

}  // namespace kavro::convert::frompdf
