// Spreadsheet number formats: the text a cell shows for its stored value and
// its style's format code, and the built-in codes by format id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "convert/numbers/locale.h"

namespace kavro::convert {

// Which day serial 0 is: 1899-12-30 (with the 1900 leap-year slip below 61),
// or 1904-01-01 in workbooks that use the 1904 date system.
enum class DateSystem : std::uint8_t { from_1900, from_1904 };

// How a formatted number is shown when it is wider than its column.
enum class NumberFit : std::uint8_t {
  marks,         // "#" marks across the cell
  general,       // fewer decimals, then the exponent form, then marks
  always_marks,  // a date or time beyond the calendar: marks however wide the cell
};

// How the chosen section draws its text besides the characters: in the
// colour it names ([Red], [Color10]) over the font's, and with the character
// it repeats ("* " of accounting formats, "*-") filling the rest of the
// column at one place of the text.
struct SectionLook {
  std::optional<std::uint32_t> color;  // 0xRRGGBB
  char32_t fill = 0;                   // none when 0
  std::uint32_t fill_at = 0;           // the byte of the text where the repeats go

  friend bool operator==(const SectionLook&, const SectionLook&) = default;
};

// What a cell shows under its format.
struct ShownCell {
  std::string text;
  NumberFit fit = NumberFit::marks;
  double value = 0;  // what the General rule wrote, for shorter forms
  SectionLook look;
};

// Nothing when the value is not a finite number, or when the chosen number
// section has no digit placeholder: the stored text is shown then.
std::optional<ShownCell> format_cell_value(std::string_view value, std::string_view code, const SheetLocale& locale,
                                           DateSystem dates = DateSystem::from_1900);

// The same for a value held as a number (its shortest exact digits).
std::optional<ShownCell> format_cell_number(double value, std::string_view code, const SheetLocale& locale,
                                            DateSystem dates = DateSystem::from_1900);

// The first General form of v that `fits`, among those shorter than its full
// text, longest first: fewer decimals (never rounding away every significant
// digit), then the exponent form with fewer digits.
std::optional<std::string> shorter_general_text(double v, const SheetLocale& locale,
                                                const std::function<bool(const std::string&)>& fits);

// A date cell (type "d") holds ISO 8601 text: a date ("2021-12-01"), a date
// and time ("2021-12-01T13:45:10.5", a zone mark ignored) or a time of day
// ("13:45:00"). It shows as the day serial of the workbook's date system in
// the cell's format; under General in a date, date and time, or time form by
// what the text holds.
struct DateCell {
  double serial = 0;
  std::string format;  // the code it is shown in
  ShownCell shown;
};
// None when the text is no such date.
std::optional<DateCell> format_date_cell(std::string_view iso, std::string_view code, const SheetLocale& locale,
                                         DateSystem dates = DateSystem::from_1900);

// A text cell under a format with a text section: the fourth section, or the
// last of fewer when it holds "@", shows its literals with the text at each
// "@" (an empty one hides the text). Nothing when the format has no text
// section: the text shows as it is.
std::optional<ShownCell> format_cell_text(std::string_view text, std::string_view code);

// "General" for every id the table does not list.
std::string builtin_format_code(std::uint32_t id, const SheetLocale& locale);

}  // namespace kavro::convert
