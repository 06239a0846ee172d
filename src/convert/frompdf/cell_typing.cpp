#include "convert/frompdf/cell_typing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::convert::frompdf {
namespace {

constexpr std::size_t kMaxNumberBytes = 18;
constexpr std::size_t kMaxDecimals = 10;
constexpr std::string_view kMinus = "\u2212";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ',' || c == '.'; }
char other_separator(char c) { return c == '.' ? ',' : '.'; }

// The spaces that may part a number's thousands: ordinary, no-break, narrow
// no-break, thin and figure spaces.
bool number_space(char32_t c) { return c == U' ' || c == 0xA0 || c == 0x202F || c == 0x2009 || c == 0x2007; }

// Removes white space (the Unicode property) at the end or the start; a
// text of white space only becomes empty, at its own end.
std::string_view trim_end(std::string_view s) {
  const std::string_view trimmed = base::trim_white_space(s);
  if (trimmed.empty()) return s.substr(s.size());
  return s.substr(0, static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size());
}
std::string_view trim_start(std::string_view s) {
  const std::string_view trimmed = base::trim_white_space(s);
  if (trimmed.empty()) return s.substr(s.size());
  return s.substr(static_cast<std::size_t>(trimmed.data() - s.data()));
}

// The text without the spaces inside it, and how many there were.
std::pair<std::string, std::size_t> without_spaces(std::string_view text) {
  std::string out;
  std::size_t spaces = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (number_space(base::next_utf8(text, at))) {
      ++spaces;
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return {out, spaces};
}

// The parts of a text between its runs of spaces.
std::vector<std::string> spaced_parts(std::string_view text) {
  std::vector<std::string> parts(1);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (!number_space(base::next_utf8(text, at))) {
      parts.back().append(text.substr(start, at - start));
    } else if (!parts.back().empty()) {
      parts.emplace_back();
    }
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Spaces inside a number part its thousands only: a first group of one to
// three digits, every later one of three, and its decimals after their mark
// in threes likewise. Figures spaced otherwise are identifiers, which a sum
// of their groups would lose: phone numbers ("+33 1 23 45 67 89", "555 123
// 4567"), card and bank numbers ("4111 1111 1111 1111", "370 400 44"),
// postcodes ("114 55") or two figures side by side ("12 5"). None for
// those; else whether spaces group the integer's thousands.
std::optional<bool> spaced_thousands(std::string_view text) {
  const auto parts = spaced_parts(text);
  if (parts.size() <= 1) return false;
  bool decimals = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (decimals) {
      if (!all_digits(part) || part.empty() || part.size() > 3 || (!last && part.size() != 3)) return std::nullopt;
      continue;
    }
    const std::size_t mark = part.find_first_of(",.");
    const std::string_view integer = std::string_view(part).substr(0, mark);
    if (!all_digits(integer)) return std::nullopt;
    const bool first_fits = !integer.empty() && (integer.size() <= 3 || mark != std::string::npos);
    if (i == 0 ? !first_fits : integer.size() != 3) return std::nullopt;
    if (mark == std::string::npos || last) continue;
    if (part.size() - mark - 1 != 3) return std::nullopt;
    decimals = true;
  }
  return parts.front().find_first_of(",.") == std::string::npos;
}

// A number read from its text: its value, the decimals it shows, and
// whether it groups its thousands.
struct Parsed {
  double value = 0;
  std::size_t decimals = 0;
  bool grouped = false;
  std::string digits;  // as from_chars reads it, without its sign
};

// Groups parted by `mark`: the first of one to three digits (not starting
// with 0 when longer), every other of three; none when they are not so.
std::optional<std::string> thousands(std::string_view head, char mark) {
  std::string digits;
  std::size_t start = 0, group = 0;
  for (;; ++group) {
    const std::size_t next = head.find(mark, start);
    const std::string_view part =
        head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    if (group == 0 && (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')))
      return std::nullopt;
    if (group > 0 && part.size() != 3) return std::nullopt;
    digits += part;
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  if (group == 0) return std::nullopt;
  return digits;
}

constexpr std::string_view kRightQuote = "\u2019";

// Swiss grouping: an apostrophe, straight or typographic, parts the
// thousands ("1'234.50", "1\u2019000"); the mark after them, either one,
// is the decimal mark. None when `s` groups no thousands so.
std::optional<std::string> apostrophe_grouped(std::string s, std::size_t& decimals) {
  for (std::size_t at = s.find(kRightQuote); at != std::string::npos; at = s.find(kRightQuote, at)) {
    s.replace(at, kRightQuote.size(), "'");
  }
  if (s.find('\'') == std::string::npos) return std::nullopt;
  const std::size_t mark = s.find_first_of(",.");
  const std::string fraction = mark == std::string::npos ? std::string() : s.substr(mark + 1);
  if (mark != std::string::npos && (fraction.empty() || !all_digits(fraction))) return std::nullopt;
  const std::string head = s.substr(0, mark);
  if (head.starts_with('0')) return std::nullopt;
  if (!std::all_of(head.begin(), head.end(), [](char c) { return is_digit(c) || c == '\''; })) return std::nullopt;
  auto digits = thousands(head, '\'');
  if (!digits) return std::nullopt;
  decimals = fraction.size();
  return fraction.empty() ? *digits : *digits + "." + fraction;
}

std::optional<Parsed> parse_number(std::string_view text, std::optional<char> decimal) {
  // Room for a number's longest text, each digit parted by a wide space.
  if (text.size() > 4 * kMaxNumberBytes) return std::nullopt;
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text = trim_start(text.substr(1));
  }
  const auto spaced = spaced_thousands(text);
  if (!spaced) return std::nullopt;
  auto [s, spaces] = without_spaces(text);
  if (s.empty() || s.size() > kMaxNumberBytes || !is_digit(s.front())) return std::nullopt;
  Parsed parsed;
  parsed.grouped = *spaced;
  std::string number;
  if (spaces == 0) {
    if (auto swiss = apostrophe_grouped(s, parsed.decimals)) {
      number = std::move(*swiss);
      parsed.grouped = true;
      s.clear();
    }
  }
  if (!std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c) || is_separator(c); })) return std::nullopt;
  const auto separators = static_cast<std::size_t>(std::count_if(s.begin(), s.end(), is_separator));
  const std::size_t last = s.find_last_of(",.");
  if (s.empty()) {
    // read above, grouped by apostrophes
  } else if (separators == 0) {
    if (s.size() > 1 && s.front() == '0') return std::nullopt;
    number = s;
  } else if (separators == 1) {
    const std::string integer = s.substr(0, last), fraction = s.substr(last + 1);
    if ((integer.size() > 1 && integer.front() == '0') || fraction.empty()) return std::nullopt;
    if (fraction.size() == 3 && integer != "0" && decimal != s[last]) {
      // A lone separator before three digits groups thousands only where
      // the column's numbers say the other one is their decimal mark.
      if (decimal != other_separator(s[last])) return std::nullopt;
      number = integer + fraction;
      parsed.grouped = true;
    } else {
      number = integer + "." + fraction;
      parsed.decimals = fraction.size();
    }
  } else if (s.find(other_separator(s[last])) == std::string::npos) {
    // One mark, several times: only thousands ("1,234,567").
    const auto digits = thousands(s, s[last]);
    if (!digits) return std::nullopt;
    number = *digits;
    parsed.grouped = true;
  } else {
    const std::string head = s.substr(0, last), fraction = s.substr(last + 1);
    if (head.find(s[last]) != std::string::npos || fraction.empty()) return std::nullopt;
    const auto digits = thousands(head, other_separator(s[last]));
    if (!digits) return std::nullopt;
    number = *digits + "." + fraction;
    parsed.decimals = fraction.size();
    parsed.grouped = true;
  }
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed.value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (negative) parsed.value = -parsed.value;
  parsed.digits = std::move(number);
  return parsed;
}

// A hundredth of the number, read as such: 4.76 % is 0.0476, not the
// nearest double to 4.76 divided by 100.
double hundredth(const Parsed& p) {
  const std::string text = p.digits + "e-2";
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) value = p.value / 100;
  return p.value < 0 ? -value : value;
}

std::string zeros(std::size_t n) { return std::string(std::min(n, kMaxDecimals), '0'); }

bool plain_mark(std::string_view mark) {
  return std::all_of(mark.begin(), mark.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '.';
  });
}

// The pattern of a number's digits: grouped or not, and its decimals.
std::string digits_pattern(const Parsed& p, bool grouping) {
  const std::string pattern = grouping && p.grouped ? "#,##0" : "0";
  return p.decimals == 0 ? pattern : pattern + "." + zeros(p.decimals);
}

bool starts_signed(std::string_view t) {
  return !t.empty() && (t.front() == '-' || t.front() == '+' || t.front() == '(' || t.starts_with(kMinus));
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A percentage, an amount of money or a plain number, without a sign of
// its own before it (`signed_outside` when the cell prints one before its
// currency mark). An amount keeps its mark where it stands, spaced from
// its digits as printed, and a sign between the two ("CHF -45.00") stays
// there.
TypedCell type_unsigned(std::string_view t, std::optional<char> decimal, bool signed_outside) {
  if (!t.empty() && t.back() == '%') {
    const std::string_view s = trim_end(t.substr(0, t.size() - 1));
    const auto parsed = s.empty() ? std::nullopt : parse_number(s, decimal);
    if (!parsed) return {};
    return {true, hundredth(*parsed), digits_pattern(*parsed, false) + "%"};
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
      const bool spaced = amount.size() + mark.size() < t.size();
      std::string_view sign;
      if (!at_end && (amount.starts_with('-') || amount.starts_with(kMinus))) {
        const std::string_view digits = trim_start(amount.substr(amount.front() == '-' ? 1 : kMinus.size()));
        sign = amount.substr(0, static_cast<std::size_t>(digits.data() - amount.data()));
        amount = digits;
        if (signed_outside || starts_signed(amount)) return {};
      }
      const auto parsed = amount.empty() ? std::nullopt : parse_number(amount, decimal);
      if (!parsed) return {};
      const std::string pattern = parsed->decimals == 0 ? "#,##0" : "#,##0." + zeros(parsed->decimals);
      const std::string shown = plain_mark(mark) ? quoted(mark) : std::string(mark);
      // The mark before or after the digits, as close to them as printed.
      const auto look = [&](std::string_view signed_as) {
        std::string text = at_end ? pattern : shown;
        if (spaced) text += ' ';
        text += signed_as;
        text += at_end ? shown : pattern;
        return text;
      };
      if (at_end) return {true, parsed->value, look("")};
      std::string format = look("");
      if (!sign.empty()) {
        format += ';';
        format += look(quoted(sign));
      }
      return {true, sign.empty() ? parsed->value : -parsed->value, std::move(format)};
    }
  }
  const auto parsed = parse_number(t, decimal);
  if (!parsed) return {};
  const std::string format = digits_pattern(*parsed, true);
  if (format == "0") return {true, parsed->value, std::nullopt};
  return {true, parsed->value, format};
}

// A plus before groups of digits parted by spaces, with no decimals, is a
// telephone number's ("+1 234", "+41 44 668 18 00"), not a rise.
bool dialling_code(std::string_view inner) {
  const auto parts = spaced_parts(inner);
  return parts.size() > 1 &&
         std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return all_digits(p); });
}

// A hyphen-minus before a currency mark ("-$1,234.50", "-€ 12,34") prints
// the sign of the amount after it, as a minus sign does.
bool minus_before_mark(std::string_view t) {
  if (!t.starts_with('-')) return false;
  const std::string_view rest = trim_start(t.substr(1));
  return !rest.empty() && !is_digit(rest.front());
}

// How a number's sign is printed before it, when it is not a plain "-"
// before its digits.
enum class Sign : std::uint8_t { none, parentheses, minus, plus };

}  // namespace

std::optional<double> cell_value(std::string_view text, std::optional<char> decimal) {
  const auto parsed = parse_number(text, decimal);
  if (!parsed) return std::nullopt;
  return parsed->value;
}

TypedCell type_cell(std::string_view text, std::optional<char> decimal) {
  const std::string_view t = base::trim_white_space(text);
  // Negatives in parentheses or after a minus sign, rises after a plus: the
  // number's format prints its sign so again.
  Sign sign = Sign::none;
  std::string_view inner = t, printed;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    sign = Sign::parentheses;
    inner = base::trim_white_space(t.substr(1, t.size() - 2));
  } else if (t.starts_with(kMinus) || t.starts_with("+") || minus_before_mark(t)) {
    sign = t.front() == '+' ? Sign::plus : Sign::minus;
    inner = trim_start(t.substr(t.starts_with(kMinus) ? kMinus.size() : 1));
    printed = t.substr(0, static_cast<std::size_t>(inner.data() - t.data()));
  }
  if (sign == Sign::none) return type_unsigned(t, decimal, false);
  if (starts_signed(inner) || (sign == Sign::plus && dialling_code(inner))) return {};
  TypedCell typed = type_unsigned(inner, decimal, true);
  if (!typed.numeric) return {};
  const std::string base = typed.format.value_or("0");
  switch (sign) {
    case Sign::parentheses:
      typed.value = -typed.value;
      typed.format = base + ";(" + base + ")";
      break;
    case Sign::minus:
      typed.value = -typed.value;
      typed.format = base + ";" + quoted(printed) + base;
      break;
    case Sign::plus:
      typed.format = (printed == "+" ? std::string(printed) : quoted(printed)) + base + ";-" + base;
      break;
    case Sign::none:
      break;
  }
  return typed;
}

std::optional<char> decimal_mark_of(std::string_view text) {
  if (!type_cell(text, '.').numeric && !type_cell(text, ',').numeric) return std::nullopt;
  std::string digits;
  for (const char c : text) {
    if (is_digit(c) || is_separator(c)) digits += c;
  }
  const std::size_t last = digits.find_last_of(",.");
  if (last == std::string::npos) return std::nullopt;
  const char mark = digits[last];
  if (digits.find(other_separator(mark)) != std::string::npos) return mark;
  if (std::count(digits.begin(), digits.end(), mark) > 1) return other_separator(mark);
  if (digits.size() - last - 1 != 3 || digits.substr(0, last) == "0") return mark;
  return std::nullopt;
}

}  // namespace kavro::convert::frompdf
