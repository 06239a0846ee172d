// Format codes are cut into sections, the section is chosen by the value's
// sign, tokenised, and rendered as a date and time or as a number.
#include "convert/numbers/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/numbers/legacy_palette.h"

namespace kavro::convert {
namespace {

constexpr std::size_t kMaxDecimals = 30;
constexpr std::size_t kMaxForcedDigits = 30;
constexpr double kMinDateSerial = -1'000'000;
constexpr double kMaxDateSerial = 3'000'000;
constexpr std::int64_t kUnixEpochSerial = 25569;
// Days from 1899-12-30 to 1904-01-01: serial 0 of the 1904 date system.
constexpr std::int64_t k1904Offset = 1462;
// What a date or time beyond the calendar shows, as spreadsheet programs do.
constexpr std::string_view kBeyondCalendar = "########";
// What a number shows when its format takes it past the largest double.
constexpr std::string_view kNumberOverflow = "#NUM!";
// Where a section's fill goes, held in the text until it is whole: no
// literal keeps this control character.
constexpr char kFillMark = '\x01';

struct Token {
  bool code = false;
  char32_t c = 0;        // a Code's character
  std::string literal;   // a Literal's text
  bool elapsed = false;  // a Code of a bracketed unit: [h], [mm], [ss]
  bool general = false;  // "General" inside a section with more
};

// A bracketed condition choosing a section: "[>1000]", "[<=-5]", "[=0]".
struct Condition {
  enum class Op : std::uint8_t { lt, le, gt, ge, eq, ne } op = Op::lt;
  double bound = 0;

  bool holds(double v) const {
    switch (op) {
      case Op::lt:
        return v < bound;
      case Op::le:
        return v <= bound;
      case Op::gt:
        return v > bound;
      case Op::ge:
        return v >= bound;
      case Op::eq:
        return v == bound;
      case Op::ne:
        return v != bound;
    }
    return false;
  }
  // Whether only negative values may meet it: such a section shows the
  // magnitude and writes its own sign, as the negative section does.
  bool negative_only() const { return (op == Op::lt && bound <= 0) || (op == Op::le && bound < 0); }
};

struct Section {
  std::vector<Token> tokens;
  bool elapsed = false;
  std::optional<Condition> condition;
  std::optional<std::uint32_t> color;
  char32_t fill = 0;
  const SheetLocale* names = nullptr;  // the language a locale tag names
};

// Optional sign, digits with an optional point, optional exponent.
std::optional<double> parse_value(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const std::string copy(text);
  const double v = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::u32string> split_sections(std::u32string_view code) {
  std::vector<std::u32string> sections(1);
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char32_t c = code[i];
    if (c == U'\\') {
      sections.back() += c;
      if (i + 1 < code.size()) sections.back() += code[++i];
    } else if (c == U'"') {
      quoted = !quoted;
      sections.back() += c;
    } else if (c == U';' && !quoted) {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

char32_t lower_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

bool is_literal_char(char32_t c) {
  static constexpr std::u32string_view kLiterals = U" !$&'()+-/:<=>^{}~\u00A3\u00A5\u20AC";
  return kLiterals.find(c) != std::u32string_view::npos;
}

// A bracket's text as a condition: a comparison and a number.
std::optional<Condition> condition_of(std::u32string_view inner) {
  static constexpr std::pair<std::u32string_view, Condition::Op> kOps[] = {
      {U"<=", Condition::Op::le}, {U">=", Condition::Op::ge}, {U"<>", Condition::Op::ne},
      {U"<", Condition::Op::lt},  {U">", Condition::Op::gt},  {U"=", Condition::Op::eq}};
  for (const auto& [word, op] : kOps) {
    if (!inner.starts_with(word)) continue;
    std::string number;
    for (const char32_t c : inner.substr(word.size())) {
      if (c > 0x7F) return std::nullopt;
      number += static_cast<char>(c);
    }
    const auto bound = parse_value(base::trim_white_space(number));
    if (!bound) return std::nullopt;
    return Condition{op, *bound};
  }
  return std::nullopt;
}

// A colour a bracket names: one of the eight names, or [Color1] to
// [Color56] of the legacy palette (spaces allowed before the number).
std::optional<std::uint32_t> color_of(std::u32string_view lowered) {
  static constexpr std::pair<std::u32string_view, std::uint32_t> kNames[] = {
      {U"black", 0x000000},   {U"blue", 0x0000FF}, {U"cyan", 0x00FFFF},  {U"green", 0x00FF00},
      {U"magenta", 0xFF00FF}, {U"red", 0xFF0000},  {U"white", 0xFFFFFF}, {U"yellow", 0xFFFF00}};
  for (const auto& [name, rgb] : kNames) {
    if (lowered == name) return rgb;
  }
  constexpr std::u32string_view kColor = U"color";
  if (!lowered.starts_with(kColor)) return std::nullopt;
  std::u32string_view digits = lowered.substr(kColor.size());
  while (!digits.empty() && digits.front() == U' ') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  std::uint64_t n = 0;
  for (const char32_t d : digits) {
    if (d < U'0' || d > U'9') return std::nullopt;
    n = n * 10 + (d - U'0');
  }
  return format_palette_color(n);
}

// The language a locale tag's id names ("-40C" after the currency): its low
// sixteen bits, the higher ones choosing calendars and digits.
const SheetLocale* tagged_language(std::u32string_view id) {
  if (id.empty() || id.size() > 8) return nullptr;
  std::uint32_t value = 0;
  for (const char32_t c : id) {
    const char32_t k = lower_ascii(c);
    if (k >= U'0' && k <= U'9') {
      value = value * 16 + (k - U'0');
    } else if (k >= U'a' && k <= U'f') {
      value = value * 16 + (k - U'a' + 10);
    } else {
      return nullptr;
    }
  }
  return locale_of_language_id(value & 0xFFFF);
}

bool is_general_at(std::u32string_view text, std::size_t at) {
  constexpr std::u32string_view kGeneral = U"general";
  if (text.size() - at < kGeneral.size()) return false;
  for (std::size_t k = 0; k < kGeneral.size(); ++k) {
    if (lower_ascii(text[at + k]) != kGeneral[k]) return false;
  }
  return true;
}

Section tokenize(std::u32string_view text) {
  Section section;
  auto literal = [&](std::u32string_view piece) {
    std::string bytes = base::encode_utf8(piece);
    std::erase(bytes, kFillMark);
    section.tokens.push_back({false, 0, std::move(bytes)});
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == static_cast<char32_t>(kFillMark)) continue;
    if (is_literal_char(c)) {
      literal(text.substr(i, 1));
    } else if (c == U'"') {
      const std::size_t end = std::min(text.find(U'"', i + 1), text.size());
      literal(text.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == U'\\') {
      if (i + 1 < text.size()) literal(text.substr(++i, 1));
    } else if (c == U'_') {
      ++i;
      literal(U" ");
    } else if (c == U'*') {
      // The first fill counts; its place is marked until the text is whole.
      if (++i < text.size() && section.fill == 0 && text[i] >= U' ') {
        section.fill = text[i];
        section.tokens.push_back({false, 0, std::string(1, kFillMark)});
      }
    } else if (c == U'[') {
      const std::size_t end = std::min(text.find(U']', i + 1), text.size());
      const std::u32string_view inner = text.substr(i + 1, end - i - 1);
      i = end;
      if (!inner.empty() && inner.front() == U'$') {
        const std::u32string_view after = inner.substr(1);
        const std::size_t dash = after.find(U'-');
        const std::u32string_view shown = after.substr(0, dash);
        if (!shown.empty()) literal(shown);
        if (dash != std::u32string_view::npos) section.names = tagged_language(after.substr(dash + 1));
        continue;
      }
      std::u32string lowered;
      for (const char32_t k : inner) lowered += lower_ascii(k);
      if (!lowered.empty() && lowered.find_first_not_of(lowered.front()) == std::u32string::npos &&
          (lowered.front() == U'h' || lowered.front() == U'm' || lowered.front() == U's')) {
        section.elapsed = true;
        for (const char32_t k : lowered) section.tokens.push_back({true, k, {}, true});
      } else if (auto condition = condition_of(inner)) {
        section.condition = condition;
      } else if (auto color = color_of(lowered)) {
        section.color = color;
      }
    } else if (is_general_at(text, i)) {
      Token general;
      general.general = true;
      section.tokens.push_back(std::move(general));
      i += 6;
    } else {
      section.tokens.push_back({true, c, {}});
    }
  }
  return section;
}

std::u32string code_string(const Section& section) {
  std::u32string codes;
  for (const Token& t : section.tokens) {
    if (t.code) codes += lower_ascii(t.c);
  }
  return codes;
}

bool is_date_section(std::u32string_view codes) {
  auto has = [&](char32_t c) { return codes.find(c) != std::u32string_view::npos; };
  return has(U'd') || has(U'h') || has(U's') || has(U'y') || (has(U'm') && !has(U'0') && !has(U'#'));
}

std::string map_separators(std::string_view number, const SheetLocale& locale) {
  std::string out;
  for (const char c : number) {
    if (c == ',') {
      out += locale.group_separator;
    } else if (c == '.') {
      out += locale.decimal_separator;
    } else {
      out += c;
    }
  }
  return out;
}

// What a spreadsheet shows of a number: its first 15 significant digits. The
// value is 0.<digits> x 10^point; zero has no digits.
constexpr int kShownDigits = 15;

struct Digits {
  std::string digits;  // without leading or trailing zeros
  int point = 0;
};

// Keeps `keep` significant digits (none when 0 or fewer), half away from zero.
void round_digits(Digits& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  const bool up = keep >= 0 && d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(std::max(keep, 0)));
  if (up) {
    while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
    if (d.digits.empty()) {
      d.digits = "1";
      ++d.point;
    } else {
      ++d.digits.back();
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

// The 17 digits printf gives are enough to round a double to 15 as the
// spreadsheet does: 166330.77499999999 is 166330.775 to it, whose half cent
// then goes up.
Digits shown_digits(double magnitude) {
  Digits d;
  if (!(magnitude > 0) || !std::isfinite(magnitude)) return d;
  // "d.dddddddddddddddde-308" and its terminator.
  std::array<char, 32> text{};
  const int n = std::snprintf(text.data(), text.size(), "%.16e", magnitude);
  if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return d;
  const std::string_view printed(text.data(), static_cast<std::size_t>(n));
  const std::size_t e = printed.find('e');
  if (e == std::string_view::npos) return d;
  for (const char c : printed.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  std::size_t at = e + 1;
  if (at < printed.size() && printed[at] == '+') ++at;
  int exponent = 0;
  std::from_chars(printed.data() + at, printed.data() + printed.size(), exponent);
  d.point = exponent + 1;
  round_digits(d, kShownDigits);
  return d;
}

// The digits with exactly `decimals` decimals ("0.05", "1234.50"); the
// largest double has 309 integer digits.
std::string decimal_text(Digits d, std::size_t decimals) {
  round_digits(d, d.point + static_cast<int>(decimals));
  const auto digit_at = [&](int i) {
    return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
  };
  std::string out;
  for (int i = 0; i < d.point; ++i) out += digit_at(i);
  if (out.empty()) out = "0";
  if (decimals > 0) out += '.';
  for (int i = 0; i < static_cast<int>(decimals); ++i) out += digit_at(d.point + i);
  return out;
}

std::string sign_of(double v) { return std::signbit(v) ? "-" : ""; }

std::string fixed_text(double value, std::size_t decimals) {
  return sign_of(value) + decimal_text(shown_digits(std::fabs(value)), decimals);
}

// v with `decimals` decimals, its trailing zeros and then point removed.
std::string trimmed_fixed(double v, std::size_t decimals) {
  std::string text = fixed_text(v, decimals);
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string padded(std::int64_t value, std::size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

// v in exponent form with at most `decimals` mantissa decimals, trailing
// zeros dropped, as spreadsheets show it: "1.2E+10", "1E-10".
std::string trimmed_exponent(double v, std::size_t decimals) {
  Digits d = shown_digits(std::fabs(v));
  round_digits(d, static_cast<int>(decimals) + 1);
  if (d.digits.empty()) return sign_of(v) + "0E+00";
  std::string mantissa = d.digits.substr(0, 1);
  if (d.digits.size() > 1) mantissa += "." + d.digits.substr(1);
  const int exponent = d.point - 1;
  return sign_of(v) + mantissa + (exponent < 0 ? "E-" : "E+") + padded(exponent < 0 ? -exponent : exponent, 2);
}

bool needs_exponent(double magnitude) { return magnitude >= 1e15 || (magnitude > 0 && magnitude < 1e-9); }

// The General text before the separators are mapped. A negative zero
// prints as zero: the sign of nothing is no figure a reader can use.
std::string general_digits(double v) {
  if (v == 0) return "0";
  return needs_exponent(std::fabs(v)) ? trimmed_exponent(v, kShownDigits - 1) : trimmed_fixed(v, 10);
}

std::string general_text(double v, const SheetLocale& locale) { return map_separators(general_digits(v), locale); }

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, era by era of 400
// years (146,097 days), with years starting in March inside an era.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;  // shift the origin to 0000-03-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The inverse of civil_from_days.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `width` digits at `at`.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t& at, std::size_t width) {
  if (text.size() - at < width) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  at += width;
  return value;
}

enum class IsoKind : std::uint8_t { date, date_time, time };

struct IsoValue {
  std::int64_t days = 0;  // since 1970-01-01
  double day_fraction = 0;
  IsoKind kind = IsoKind::date;
};

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff" at `at`, then an optional zone mark
// ("Z", "+01:00", "-0530"), which is ignored: the time is shown as written.
std::optional<double> iso_time(std::string_view text, std::size_t at) {
  const auto hour = fixed_digits(text, at, 2);
  if (!hour || at >= text.size() || text[at++] != ':') return std::nullopt;
  const auto minute = fixed_digits(text, at, 2);
  if (!minute) return std::nullopt;
  double second = 0;
  if (at < text.size() && text[at] == ':') {
    ++at;
    const auto whole = fixed_digits(text, at, 2);
    if (!whole) return std::nullopt;
    second = *whole;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      double scale = 0.1;
      const std::size_t first = ++at;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
        second += (text[at] - '0') * scale;
      }
      if (at == first) return std::nullopt;
    }
  }
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
    if (!fixed_digits(text, at, 2)) return std::nullopt;
    if (at < text.size() && text[at] == ':') ++at;
    if (at < text.size() && !fixed_digits(text, at, 2)) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // 24:00 is the end of the day.
  const bool end_of_day = *hour == 24 && *minute == 0 && second == 0;
  if ((*hour > 23 && !end_of_day) || *minute > 59 || second >= 60) return std::nullopt;
  return (*hour * 3600.0 + *minute * 60.0 + second) / 86400.0;
}

std::optional<IsoValue> parse_iso_date(std::string_view text) {
  text = base::trim_white_space(text);
  IsoValue value;
  std::size_t at = 0;
  if (text.size() > 2 && text[2] == ':') {
    value.kind = IsoKind::time;
    const auto time = iso_time(text, 0);
    if (!time) return std::nullopt;
    value.day_fraction = *time;
    return value;
  }
  const auto year = fixed_digits(text, at, 4);
  if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto month = fixed_digits(text, at, 2);
  if (!month || *month < 1 || *month > 12 || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto day = fixed_digits(text, at, 2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  value.days = days_from_civil(*year, *month, *day);
  if (at == text.size()) return value;
  if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
  const auto time = iso_time(text, at + 1);
  if (!time) return std::nullopt;
  value.kind = IsoKind::date_time;
  value.day_fraction = *time;
  return value;
}

struct Run {
  char32_t c;
  std::size_t length;
  std::size_t first, last;  // token positions
};

// Decimals of seconds a section shows: the zeros after the point that
// follows its seconds ("ss.00"), three at most.
int second_decimals(const Section& section) {
  const std::vector<Token>& tokens = section.tokens;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!tokens[i].code || lower_ascii(tokens[i].c) != U's' || !tokens[i + 1].code || tokens[i + 1].c != U'.') continue;
    int zeros = 0;
    for (std::size_t j = i + 2; j < tokens.size() && tokens[j].code && tokens[j].c == U'0'; ++j) ++zeros;
    return std::min(zeros, 3);
  }
  return 0;
}

// v within the calendar (kMinDateSerial to kMaxDateSerial).
std::string render_date(const Section& section, double v, const SheetLocale& locale, DateSystem dates) {
  const SheetLocale& names = section.names != nullptr ? *section.names : locale;
  // The time in ticks of the smallest unit shown, rounded once: 10.6 s
  // shows as 00:10.6 with "mm:ss.0" and as 00:11 with "mm:ss".
  const int decimals = second_decimals(section);
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const std::int64_t ticks_per_day = 86400 * scale;
  auto days = static_cast<std::int64_t>(std::floor(v));
  auto ticks =
      static_cast<std::int64_t>(std::round((v - static_cast<double>(days)) * static_cast<double>(ticks_per_day)));
  if (ticks >= ticks_per_day) {
    ++days;
    ticks = 0;
  }
  const std::int64_t seconds = ticks / scale;
  const std::int64_t tick = ticks % scale;
  // Elapsed units count from the serial itself, whatever day it stands for.
  const std::int64_t elapsed_seconds = days * 86400 + seconds;
  const std::int64_t unix_days = days - kUnixEpochSerial + (dates == DateSystem::from_1904 ? k1904Offset : 0);
  const CivilDate date = civil_from_days(unix_days);
  const std::int64_t weekday = (((unix_days + 4) % 7) + 7) % 7;
  std::int64_t hour = seconds / 3600;
  const std::int64_t minute = (seconds / 60) % 60;
  const std::int64_t second = seconds % 60;
  const bool twelve_hour = std::any_of(section.tokens.begin(), section.tokens.end(),
                                       [](const Token& t) { return t.code && (t.c == U'a' || t.c == U'A'); });
  if (twelve_hour) hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);

  std::vector<Run> runs;
  for (std::size_t i = 0; i < section.tokens.size(); ++i) {
    const Token& t = section.tokens[i];
    if (!t.code) continue;
    const char32_t c = lower_ascii(t.c);
    if (!runs.empty() && runs.back().c == c && runs.back().last + 1 == i) {
      ++runs.back().length;
      runs.back().last = i;
    } else {
      runs.push_back({c, 1, i, i});
    }
  }

  std::string out;
  std::size_t next_token = 0;
  auto copy_literals_to = [&](std::size_t end) {
    for (; next_token < end; ++next_token) {
      if (!section.tokens[next_token].code) out += section.tokens[next_token].literal;
    }
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    copy_literals_to(run.first);
    next_token = run.last + 1;
    const std::size_t n = run.length;
    switch (run.c) {
      case U'y':
        out += n <= 2 ? padded(((date.year % 100) + 100) % 100, 2) : padded(date.year, 4);
        break;
      case U'm': {
        const bool minute_run =
            n <= 2 && ((r > 0 && runs[r - 1].c == U'h') || (r + 1 < runs.size() && runs[r + 1].c == U's'));
        if (section.tokens[run.first].elapsed) {
          out += padded(elapsed_seconds / 60, std::min<std::size_t>(n, 2));
        } else if (minute_run) {
          out += padded(minute, n);
        } else if (n <= 2) {
          out += padded(date.month, n);
        } else if (n == 3) {
          out += names.month_abbrevs[date.month - 1];
        } else {
          const std::string_view name = names.month_names[date.month - 1];
          // Five or more show the initial alone.
          out += n == 4 ? name : name.substr(0, base::decode_utf8(name, 0).length);
        }
        break;
      }
      case U'd':
        if (n <= 2) {
          out += padded(date.day, n);
        } else {
          out += n == 3 ? names.day_abbrevs[static_cast<std::size_t>(weekday)]
                        : names.day_names[static_cast<std::size_t>(weekday)];
        }
        break;
      case U'h':
        out += padded(section.tokens[run.first].elapsed ? elapsed_seconds / 3600 : hour, std::min<std::size_t>(n, 2));
        break;
      case U's':
        out += padded(section.tokens[run.first].elapsed ? elapsed_seconds : second, std::min<std::size_t>(n, 2));
        if (decimals > 0 && r + 2 < runs.size() && runs[r + 1].c == U'.' && runs[r + 2].c == U'0') {
          out += locale.decimal_separator;
          out += padded(tick, static_cast<std::size_t>(decimals));
          // Zeros past the third show as zeros.
          out += std::string(runs[r + 2].length - static_cast<std::size_t>(decimals), '0');
          r += 2;
          next_token = runs[r].last + 1;
        }
        break;
      case U',':
      case U'.':
      case U'/':
      case U'0':
        base::append_utf8(out, run.c);
        break;
      case U'a': {
        // "AM/PM" in capitals whatever its case; a letter alone as written.
        const bool two_letters = r + 1 < runs.size() && runs[r + 1].c == U'm';
        const bool capital = two_letters || section.tokens[run.first].c == U'A';
        out += seconds >= 43200 ? (capital ? 'P' : 'p') : (capital ? 'A' : 'a');
        if (two_letters) out += 'M';
        // The rest of the marker (M, /P, M) shows nothing.
        while (r + 1 < runs.size() && (runs[r + 1].c == U'p' || runs[r + 1].c == U'm' || runs[r + 1].c == U'/')) {
          ++r;
          next_token = runs[r].last + 1;
        }
        break;
      }
      default:
        break;
    }
  }
  copy_literals_to(section.tokens.size());
  return out;
}

bool is_placeholder(const Token& t) { return t.code && (t.c == U'#' || t.c == U'0' || t.c == U'?'); }
bool is_placeholder_char(char32_t c) { return c == U'#' || c == U'0' || c == U'?'; }

// The text of the literals (and of each %) among tokens [begin, end).
std::string literal_text(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (!tokens[i].code) {
      text += tokens[i].literal;
    } else if (tokens[i].c == U'%') {
      text += '%';
    }
  }
  return text;
}

// Whole-number digits (no sign, no leading zeros but "0" for zero made
// empty) laid out by an integer pattern: leading zeros up to its count of 0,
// and groups of three when a comma stands inside it. Not yet mapped.
std::string integer_by_pattern(std::string digits, std::u32string_view pattern) {
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  std::u32string trimmed(pattern);
  while (!trimmed.empty() && trimmed.back() == U',') trimmed.pop_back();
  const bool grouping = trimmed.find(U',') != std::u32string::npos;
  const std::size_t forced = std::min<std::size_t>(
      static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), U'0')), kMaxForcedDigits);
  if (digits.size() < forced) digits.insert(0, forced - digits.size(), '0');
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (grouping && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Digits padded to a run of placeholders: "0" pads with zeros, "?" with
// spaces, "#" not at all; on the left, or on the right for a denominator.
std::string padded_to(std::string digits, std::u32string_view placeholders, bool pad_right) {
  const bool zeros = placeholders.find(U'0') != std::u32string_view::npos;
  const bool spaces = placeholders.find(U'?') != std::u32string_view::npos;
  if ((!zeros && !spaces) || digits.size() >= placeholders.size()) return digits;
  const std::string pad(placeholders.size() - digits.size(), zeros ? '0' : ' ');
  return pad_right ? digits + pad : pad + digits;
}

// The fraction p/q nearest to x in [0, 1] whose denominator is at most
// `max_denominator`: the continued fraction's convergents, and at the bound
// the best semiconvergent.
std::pair<std::uint64_t, std::uint64_t> nearest_fraction(double x, std::uint64_t max_denominator) {
  std::uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(rest);
    if (whole > static_cast<double>(max_denominator)) break;
    const auto a = static_cast<std::uint64_t>(whole);
    const std::uint64_t q2 = a * q1 + q0;
    if (q2 > max_denominator) {
      const std::uint64_t k = q1 == 0 ? 0 : (max_denominator - q0) / q1;
      const std::uint64_t ps = p0 + k * p1, qs = q0 + k * q1;
      const auto distance = [x](std::uint64_t p, std::uint64_t q) {
        return std::fabs(x - static_cast<double>(p) / static_cast<double>(q));
      };
      if (q1 == 0 || (qs > 0 && distance(ps, qs) < distance(p1, q1))) return {ps, qs};
      return {p1, q1};
    }
    const std::uint64_t p2 = a * p1 + p0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double fraction = rest - whole;
    if (fraction < 1e-12) break;
    rest = 1 / fraction;
  }
  if (q1 == 0) return {0, 1};
  return {p1, q1};
}

// A fraction section ("# ?/?", "?/8", "0 ??/100"): the placeholders before a
// "/" are the numerator, the placeholders or digits after it the
// denominator (digits fix it), and placeholders before the numerator, apart
// from it, the whole part. Nothing when the section holds no such "/".
std::optional<std::string> render_fraction(const Section& section, double v, bool owns_sign,
                                           const SheetLocale& locale) {
  const std::vector<Token>& tokens = section.tokens;
  std::size_t slash = 0;
  for (; slash < tokens.size(); ++slash) {
    const bool is_slash = !tokens[slash].code && tokens[slash].literal == "/";
    if (is_slash && slash > 0 && is_placeholder(tokens[slash - 1]) && slash + 1 < tokens.size() &&
        tokens[slash + 1].code &&
        (is_placeholder(tokens[slash + 1]) || (tokens[slash + 1].c >= U'1' && tokens[slash + 1].c <= U'9'))) {
      break;
    }
  }
  if (slash == tokens.size()) return std::nullopt;
  std::size_t numerator_begin = slash;
  while (numerator_begin > 0 && is_placeholder(tokens[numerator_begin - 1])) --numerator_begin;
  std::size_t denominator_end = slash + 1;
  std::u32string denominator_pattern;
  while (denominator_end < tokens.size() && tokens[denominator_end].code &&
         (is_placeholder(tokens[denominator_end]) ||
          (tokens[denominator_end].c >= U'0' && tokens[denominator_end].c <= U'9'))) {
    denominator_pattern += tokens[denominator_end++].c;
  }
  std::u32string numerator_pattern;
  for (std::size_t i = numerator_begin; i < slash; ++i) numerator_pattern += tokens[i].c;
  std::u32string whole_pattern;
  std::size_t first = numerator_begin, whole_end = numerator_begin;
  for (std::size_t i = 0; i < numerator_begin; ++i) {
    if (tokens[i].code && (is_placeholder(tokens[i]) || tokens[i].c == U',')) {
      if (whole_pattern.empty()) first = i;
      whole_pattern += tokens[i].c;
      whole_end = i + 1;
    }
  }
  const bool mixed = std::any_of(whole_pattern.begin(), whole_pattern.end(), is_placeholder_char);
  if (!mixed) first = numerator_begin;
  const std::string prefix = literal_text(tokens, 0, first);
  const std::string between = mixed ? literal_text(tokens, whole_end, numerator_begin) : std::string();
  const std::string suffix = literal_text(tokens, denominator_end, tokens.size());

  const bool fixed_denominator = denominator_pattern.find_first_of(U"#0?") == std::u32string::npos;
  const double magnitude = std::fabs(v);
  double whole = mixed ? std::floor(magnitude) : 0;
  const double part = magnitude - whole;
  std::uint64_t numerator = 0, denominator = 1;
  if (fixed_denominator) {
    denominator = std::strtoull(base::encode_utf8(denominator_pattern).c_str(), nullptr, 10);
    if (denominator == 0) return std::nullopt;
    const double scaled = std::round(part * static_cast<double>(denominator));
    if (scaled > 1e15) return std::nullopt;
    numerator = static_cast<std::uint64_t>(scaled);
  } else {
    std::uint64_t max_denominator = 1;
    for (std::size_t i = 0; i < std::min<std::size_t>(denominator_pattern.size(), 6); ++i) max_denominator *= 10;
    --max_denominator;
    const double whole_part = std::floor(part);
    if (whole_part > 1e15) return std::nullopt;
    const auto [p, q] = nearest_fraction(part - whole_part, std::max<std::uint64_t>(max_denominator, 1));
    denominator = q;
    numerator = p + static_cast<std::uint64_t>(whole_part) * q;
  }
  if (mixed && numerator == denominator) {
    whole += 1;
    numerator = 0;
  }
  const std::string whole_digits = whole >= 1 ? fixed_text(whole, 0) : std::string();
  std::string whole_text = map_separators(integer_by_pattern(whole_digits, whole_pattern), locale);
  std::string fraction = padded_to(std::to_string(numerator), numerator_pattern, false) + "/" +
                         padded_to(std::to_string(denominator), fixed_denominator ? U"" : denominator_pattern, true);
  std::string body;
  if (mixed && numerator == 0) {
    // A whole number keeps the fraction's room, so that it lines up with the fractions of its column.
    body = (whole_text.empty() ? "0" : whole_text) + std::string(between.size() + fraction.size(), ' ');
  } else if (mixed && !whole_text.empty()) {
    body = whole_text + between + fraction;
  } else if (!mixed && numerator == 0) {
    body = "0";
  } else {
    body = fraction;
  }
  const bool negative = !owns_sign && v < 0 && (whole >= 1 || numerator > 0);
  return (negative ? "-" : "") + prefix + body + suffix;
}

// A scientific section ("0.00E+00", "##0.0E+0"): the mantissa keeps as many
// whole digits as its pattern has placeholders before the point; when one of
// them is "#", the exponent moves in steps of that many (engineering form)
// and the mantissa shows what it needs of them. "E+" shows the exponent's
// sign always, "E-" only a minus; the exponent has at least as many digits as
// placeholders follow it.
std::string render_scientific(const Section& section, Digits digits, std::u32string_view integer_pattern,
                              std::size_t decimals, const SheetLocale& locale) {
  const std::size_t whole_places = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::count_if(integer_pattern.begin(), integer_pattern.end(), is_placeholder_char)), 1,
      kMaxForcedDigits);
  const bool engineering = whole_places > 1 && integer_pattern.find(U'#') != std::u32string_view::npos;
  char32_t letter = U'E';
  bool always_sign = false;
  std::size_t exponent_places = 0;
  for (std::size_t i = 0; i < section.tokens.size(); ++i) {
    const Token& t = section.tokens[i];
    if (!t.code || (t.c != U'E' && t.c != U'e')) continue;
    letter = t.c;
    std::size_t j = i + 1;
    if (j < section.tokens.size() && !section.tokens[j].code) always_sign = section.tokens[j++].literal == "+";
    while (j < section.tokens.size() && is_placeholder(section.tokens[j])) ++exponent_places, ++j;
    break;
  }
  const int step = static_cast<int>(engineering ? whole_places : 1);
  const int places = static_cast<int>(whole_places);
  const auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  int exponent = 0;
  if (!digits.digits.empty()) {
    // Rounding may carry into one more whole digit than the form allows:
    // the point is placed again, and "1" carries no further.
    for (;;) {
      const int order = digits.point - 1;
      exponent = engineering ? floor_div(order, step) * step : order - places + 1;
      const int before = digits.point;
      round_digits(digits, digits.point - exponent + static_cast<int>(decimals));
      if (digits.point == before) break;
    }
    digits.point -= exponent;
  }
  const std::string mantissa = decimal_text(digits, decimals);
  const std::size_t dot = mantissa.find('.');
  std::string number = integer_by_pattern(mantissa.substr(0, dot), integer_pattern);
  if (number.empty()) number = "0";
  if (dot != std::string::npos) number += mantissa.substr(dot);
  std::string exponent_digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (exponent_digits.size() < exponent_places)
    exponent_digits.insert(0, exponent_places - exponent_digits.size(), '0');
  std::string out = map_separators(number, locale);
  base::append_utf8(out, letter);
  if (exponent < 0) {
    out += '-';
  } else if (always_sign) {
    out += '+';
  }
  return out + exponent_digits;
}

// Commas that scale the value by a thousand each: those at the end of the
// integer pattern (before the point) and those right after the last
// placeholder ("#,##0,", "0.0,,").
int scaling_commas(const std::vector<Token>& tokens, std::size_t last_placeholder, std::u32string_view integer_pattern,
                   bool has_point) {
  int commas = 0;
  for (std::size_t i = last_placeholder + 1; i < tokens.size() && tokens[i].code && tokens[i].c == U','; ++i) ++commas;
  if (has_point) {
    for (auto c = integer_pattern.rbegin(); c != integer_pattern.rend() && *c == U','; ++c) ++commas;
  }
  return commas;
}

// Decimal places under # show no trailing zero and under ? a space in its
// place: "0.0#" shows 3.1 as 3.1, "#,##0.00#%" 0.3% as 0.30%.
void optional_decimals(std::string& fraction, std::u32string_view fraction_pattern) {
  std::u32string places;
  for (const char32_t c : fraction_pattern) {
    if (c == U'E' || c == U'e') break;
    if (is_placeholder_char(c)) places += c;
  }
  for (std::size_t i = std::min(fraction.size(), places.size()); i-- > 0;) {
    if (fraction[i] != '0' || places[i] == U'0') break;
    if (places[i] == U'?') {
      fraction[i] = ' ';
    } else {
      fraction.erase(i, 1);
    }
  }
}

// The token of the decimal point at or after `from`.
std::size_t point_token(const Section& section, std::size_t from) {
  for (std::size_t i = from; i < section.tokens.size(); ++i) {
    if (section.tokens[i].code && section.tokens[i].c == U'.') return i;
  }
  return section.tokens.size();
}

bool has_literal_between(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
  return std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                     tokens.begin() + static_cast<std::ptrdiff_t>(end), [](const Token& t) { return !t.code; });
}

// Whole-number digits laid into placeholders with text between them
// ("000-00-0000"): one digit a place from the right, the leftmost taking
// what is left, the text kept where it stands. Not grouped.
std::string interleaved_integer(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                                std::string digits) {
  std::vector<std::size_t> places;
  std::size_t forced = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_placeholder(tokens[i])) continue;
    places.push_back(i);
    if (tokens[i].c == U'0') ++forced;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  forced = std::min(forced, kMaxForcedDigits);
  if (digits.size() < forced) digits.insert(0, forced - digits.size(), '0');
  std::vector<std::string> shown(places.size());
  std::size_t left = digits.size();
  for (std::size_t k = places.size(); k-- > 0;) {
    if (k == 0) {
      shown[k] = digits.substr(0, left);
    } else if (left > 0) {
      shown[k] = digits.substr(--left, 1);
    } else if (tokens[places[k]].c == U'?') {
      shown[k] = " ";
    }
  }
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (!tokens[i].code) {
      out += tokens[i].literal;
    } else if (is_placeholder(tokens[i])) {
      out += shown[next++];
    }
  }
  return out;
}

std::optional<std::string> render_number(const Section& section, std::u32string_view codes, double v, bool owns_sign,
                                         const SheetLocale& locale) {
  const auto first = std::find_if(section.tokens.begin(), section.tokens.end(), is_placeholder);
  if (first == section.tokens.end()) return std::nullopt;
  const auto last = std::find_if(section.tokens.rbegin(), section.tokens.rend(), is_placeholder).base() - 1;
  const auto first_index = static_cast<std::size_t>(first - section.tokens.begin());
  const auto last_index = static_cast<std::size_t>(last - section.tokens.begin());
  std::u32string pattern;
  for (auto t = first; t != last + 1; ++t) {
    if (t->code) pattern += t->c;
  }
  const std::size_t point = pattern.find(U'.');
  std::u32string integer_pattern = pattern.substr(0, point);
  const int commas = scaling_commas(section.tokens, last_index, integer_pattern, point != std::u32string::npos);
  const bool percent = codes.find(U'%') != std::u32string_view::npos;

  // What the spreadsheet computes: past the largest double it shows an
  // error, and no renderer ever sees infinity.
  double scaled = percent ? v * 100 : v;
  for (int i = 0; i < commas; ++i) scaled /= 1000;
  if (!std::isfinite(scaled)) return std::string(kNumberOverflow);
  if (codes.find_first_of(U"Ee") == std::u32string_view::npos) {
    if (auto fraction = render_fraction(section, scaled, owns_sign, locale)) return fraction;
  }
  // The digits are scaled by moving their point, which loses nothing.
  Digits digits = shown_digits(std::fabs(v));
  if (!digits.digits.empty()) digits.point += (percent ? 2 : 0) - 3 * commas;

  const std::string prefix = literal_text(section.tokens, 0, first_index);
  const std::string suffix = literal_text(section.tokens, last_index + 1, section.tokens.size());
  const std::u32string fraction_pattern = point == std::u32string::npos ? U"" : pattern.substr(point + 1);
  std::size_t decimals = 0;
  for (const char32_t c : fraction_pattern) {
    if (c == U'E' || c == U'e') break;
    if (is_placeholder_char(c)) ++decimals;
  }
  decimals = std::min(decimals, kMaxDecimals);
  const bool negative = !owns_sign && v < 0;

  const std::size_t exponent_at = integer_pattern.find_first_of(U"Ee");
  if (exponent_at != std::u32string::npos || pattern.find_first_of(U"Ee") != std::u32string::npos) {
    if (exponent_at != std::u32string::npos) integer_pattern.resize(exponent_at);
    return prefix + (negative ? "-" : "") + render_scientific(section, digits, integer_pattern, decimals, locale) +
           suffix;
  }
  const std::string text = decimal_text(digits, decimals);
  const std::size_t dot = text.find('.');
  std::string fraction = decimals > 0 ? text.substr(dot + 1) : std::string();
  optional_decimals(fraction, fraction_pattern);
  std::string number;
  const std::size_t integer_end = point == std::u32string::npos ? last_index + 1 : point_token(section, first_index);
  if (has_literal_between(section.tokens, first_index, integer_end)) {
    number = interleaved_integer(section.tokens, first_index, integer_end, text.substr(0, dot));
    if (decimals > 0) number += locale.decimal_separator + fraction;
  } else {
    number = integer_by_pattern(text.substr(0, dot), integer_pattern);
    if (decimals > 0) number += "." + fraction;
    number = map_separators(number, locale);
  }
  const bool shows_digit = number.find_first_of("123456789") != std::string::npos;
  return (negative && shows_digit ? "-" : "") + prefix + number + suffix;
}

bool is_general(std::u32string_view section) {
  if (section.size() != 7) return false;
  std::u32string lowered;
  for (const char32_t c : section) lowered += lower_ascii(c);
  return lowered == U"general";
}

// The section a value is shown in, and whether that section writes the
// value's sign itself (the value is then shown by its magnitude). Without
// conditions: the second for a negative value, the third for zero. With
// them: the first whose condition the value meets, the second holding
// "< 0" when it has none and a third follows, the last for the rest.
std::pair<std::size_t, bool> choose_section(const std::vector<std::u32string>& sections, double v) {
  std::array<std::optional<Condition>, 2> conditions;
  for (std::size_t i = 0; i < std::min<std::size_t>(sections.size(), 2); ++i) {
    std::size_t at = 0;
    while ((at = sections[i].find(U'[', at)) != std::u32string::npos) {
      const std::size_t end = sections[i].find(U']', at);
      if (end == std::u32string::npos) break;
      if (auto condition = condition_of(std::u32string_view(sections[i]).substr(at + 1, end - at - 1))) {
        conditions[i] = condition;
        break;
      }
      at = end;
    }
  }
  if (!conditions[0] && !conditions[1]) {
    if (v < 0 && sections.size() >= 2) return {1, true};
    if (v == 0 && sections.size() >= 3) return {2, true};
    return {0, v >= 0};
  }
  if (conditions[0] && conditions[0]->holds(v)) return {0, v >= 0};
  if (sections.size() >= 2) {
    std::optional<Condition> second = conditions[1];
    if (!second && sections.size() >= 3) second = Condition{Condition::Op::lt, 0};
    if (!second || second->holds(v)) return {1, v >= 0 || (second && second->negative_only())};
    if (sections.size() >= 3) return {2, v >= 0};
  }
  return {0, v >= 0};
}

// The text with the section's look: its colour, and its fill taken out of
// the text to the place it marks.
ShownCell finished(std::string text, const Section& section, NumberFit fit = NumberFit::marks, double value = 0) {
  ShownCell shown{std::move(text), fit, value, {}};
  shown.look.color = section.color;
  if (const std::size_t mark = shown.text.find(kFillMark); mark != std::string::npos) {
    std::erase(shown.text, kFillMark);
    shown.look.fill = section.fill;
    shown.look.fill_at = static_cast<std::uint32_t>(mark);
  }
  return shown;
}

// Whether a section places the text of a text cell.
bool places_text(const Section& section) {
  return std::any_of(section.tokens.begin(), section.tokens.end(),
                     [](const Token& t) { return t.general || (t.code && t.c == U'@'); });
}

}  // namespace

std::optional<ShownCell> format_cell_value(std::string_view value, std::string_view code, const SheetLocale& locale,
                                           DateSystem dates) {
  const std::string_view trimmed = base::trim_white_space(value);
  const auto parsed = parse_value(trimmed);
  if (!parsed) return std::nullopt;
  double v = *parsed;

  const auto sections = split_sections(base::decode_utf8_lossy(code));
  const auto [chosen, owns_sign] = choose_section(sections, v);
  if (owns_sign && v < 0) v = -v;
  const std::u32string& section = sections[chosen];
  // An empty section among several hides the value (";;;").
  if (section.empty() && sections.size() > 1) return ShownCell{std::string()};
  if (section.empty() || is_general(section)) return ShownCell{general_text(v, locale), NumberFit::general, v};
  // A number in a text cell shows as General would show it.
  if (base::trim_white_space(base::encode_utf8(section)) == "@") {
    return ShownCell{general_text(v, locale), NumberFit::general, v};
  }

  const Section tokens = tokenize(section);
  const std::u32string codes = code_string(tokens);
  if (std::any_of(tokens.tokens.begin(), tokens.tokens.end(), [](const Token& t) { return t.general; })) {
    // General beside a colour, or among literals ("Total: "General).
    std::string text;
    bool alone = true;
    for (const Token& t : tokens.tokens) {
      if (t.general) {
        text += general_text(v, locale);
      } else if (!t.code) {
        text += t.literal;
        alone = false;
      }
    }
    return finished(std::move(text), tokens, alone ? NumberFit::general : NumberFit::marks, v);
  }
  if (is_date_section(codes)) {
    if (v < kMinDateSerial || v > kMaxDateSerial) {
      return finished(std::string(kBeyondCalendar), tokens, NumberFit::always_marks, v);
    }
    // A negative span of elapsed time shows its length with a minus sign;
    // a date or a time of day never shows one.
    if (tokens.elapsed && v < 0) return finished("-" + render_date(tokens, -v, locale, dates), tokens);
    return finished(render_date(tokens, v, locale, dates), tokens);
  }
  // A section of text alone shows its text ("-" for zero in 0.00;-0.00;"-").
  if (!tokens.tokens.empty() && codes.empty()) {
    return finished((!owns_sign && v < 0 ? "-" : "") + literal_text(tokens.tokens, 0, tokens.tokens.size()), tokens);
  }
  auto number = render_number(tokens, codes, v, owns_sign, locale);
  if (!number) return std::nullopt;
  return finished(std::move(*number), tokens);
}

std::optional<ShownCell> format_cell_text(std::string_view text, std::string_view code) {
  // Most codes have no text section: no "@" and fewer than four sections.
  if (code.find('@') == std::string_view::npos && std::count(code.begin(), code.end(), ';') < 3) return std::nullopt;
  const auto sections = split_sections(base::decode_utf8_lossy(code));
  Section section;
  if (sections.size() >= 4) {
    section = tokenize(sections[3]);
  } else {
    section = tokenize(sections.back());
    if (!places_text(section)) return std::nullopt;
  }
  std::string own(text);
  std::erase(own, kFillMark);
  std::string shown;
  // Placeholders and other codes show as written.
  for (const Token& t : section.tokens) {
    if (t.general || (t.code && t.c == U'@')) {
      shown += own;
    } else if (t.code) {
      base::append_utf8(shown, t.c);
    } else {
      shown += t.literal;
    }
  }
  return finished(std::move(shown), section);
}

std::optional<ShownCell> format_cell_number(double value, std::string_view code, const SheetLocale& locale,
                                            DateSystem dates) {
  // A sign, 17 digits, a point and "e-308" fit with room to spare.
  std::array<char, 32> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  if (written.ec != std::errc{}) return std::nullopt;
  return format_cell_value(std::string_view(digits.data(), written.ptr), code, locale, dates);
}

std::optional<DateCell> format_date_cell(std::string_view iso, std::string_view code, const SheetLocale& locale,
                                         DateSystem dates) {
  const auto value = parse_iso_date(iso);
  if (!value) return std::nullopt;
  DateCell cell;
  // Counted back from the renderer's epoch, so that the date shown is the
  // date written.
  const std::int64_t zero = kUnixEpochSerial - (dates == DateSystem::from_1904 ? k1904Offset : 0);
  cell.serial = value->kind == IsoKind::time ? value->day_fraction
                                             : static_cast<double>(value->days + zero) + value->day_fraction;
  const std::u32string whole = base::decode_utf8_lossy(base::trim_white_space(code));
  if (code.empty() || is_general(whole)) {
    const std::uint32_t id = value->kind == IsoKind::date ? 14 : value->kind == IsoKind::date_time ? 22 : 21;
    cell.format = builtin_format_code(id, locale);
  } else {
    cell.format = std::string(code);
  }
  auto shown = format_cell_number(cell.serial, cell.format, locale, dates);
  if (!shown) return std::nullopt;
  cell.shown = std::move(*shown);
  return cell;
}

std::optional<std::string> shorter_general_text(double v, const SheetLocale& locale,
                                                const std::function<bool(const std::string&)>& fits) {
  std::string shortest = general_digits(v);
  // Each form is tried only when shorter than the last one tried.
  auto try_form = [&](std::string text) -> std::optional<std::string> {
    if (text.size() >= shortest.size()) return std::nullopt;
    shortest = std::move(text);
    std::string mapped = map_separators(shortest, locale);
    if (fits(mapped)) return mapped;
    return std::nullopt;
  };
  if (!needs_exponent(std::fabs(v))) {
    const std::size_t point = shortest.find('.');
    for (std::size_t d = point == std::string::npos ? 0 : shortest.size() - point - 1; d-- > 0;) {
      std::string text = trimmed_fixed(v, d);
      if (v != 0 && text.find_first_of("123456789") == std::string::npos) break;
      if (auto fitting = try_form(std::move(text))) return fitting;
    }
  }
  // A double carries at most 17 significant digits.
  for (std::size_t decimals = 16; decimals-- > 0;) {
    if (auto fitting = try_form(trimmed_exponent(v, decimals))) return fitting;
  }
  return std::nullopt;
}

namespace {

// Built-in currency (5 to 8) and accounting (41 to 44) codes: the locale's
// currency before the number in parentheses for negatives, or after it with
// a minus sign.
std::string currency_code(std::uint32_t id, const SheetLocale& locale) {
  const std::string sign = "\"" + std::string(locale.currency) + "\"";
  const bool cents = id == 7 || id == 8 || id == 43 || id == 44;
  const std::string number = cents ? "#,##0.00" : "#,##0";
  const std::string red = id == 6 || id == 8 ? "[Red]" : "";
  if (id <= 8) {
    if (locale.currency_after) return number + " " + sign + ";" + red + "-" + number + " " + sign;
    return sign + number + "_);" + red + "\\(" + sign + number + "\\)";
  }
  const bool with_sign = id == 42 || id == 44;
  const std::string zero_places = cents ? "??" : "";
  if (locale.currency_after) {
    const std::string after = with_sign ? " " + sign : "";
    return "_-* " + number + after + "_-;-* " + number + after + "_-;_-* \"-\"" + zero_places + after + "_-;_-@_-";
  }
  const std::string before = with_sign ? sign : "";
  return "_(" + before + "* " + number + "_);_(" + before + "* \\(" + number + "\\);_(" + before + "* \"-\"" +
         zero_places + "_);_(@_)";
}

}  // namespace

std::string builtin_format_code(std::uint32_t id, const SheetLocale& locale) {
  if ((id >= 5 && id <= 8) || (id >= 41 && id <= 44)) return currency_code(id, locale);
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 14:
      return std::string(locale.date_pattern);
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return std::string(locale.date_pattern) + " h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return "General";
  }
}

}  // namespace kavro::convert
