// Number formats against expected texts: section choice by sign, number
// patterns (grouping, forced digits, percent, scientific, rounding ties),
// General, text sections, dates and times, and the locale's separators.
#include "convert/excel/number_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "convert/excel/locale.h"

namespace kavro::convert {
namespace {

struct Case {
  const char* value;
  const char* code;
  const char* expected;  // nullptr: the stored text is shown
};

void check(const std::vector<Case>& cases, const SheetLocale& locale) {
  for (const Case& c : cases) {
    const auto got = format_cell_value(c.value, c.code, locale);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.value << " with " << c.code << " gave " << *got;
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.expected) << c.value << " with " << c.code;
    }
  }
}

TEST(NumberFormat, NumberSectionsInEnglish) {
  check(
      {
          {"-5", "0;(0)", "(5)"},
          {"-5", "0;", "-5"},
          {"-5", "0", "-5"},
          {"0", "0.0;-0.0;0", "0"},
          {"0", "0.0;-0.0;", "0.0"},
          {"0", "0;-0;-", nullptr},
          {"-0.001", "0.00", "0.00"},
          {"-0.001", "0.00E+00", "-1.00e-3"},
          {"1234.5", "0.00E+00", "1.23e3"},
          {"0.00045", "0.00E+00", "4.50e-4"},
          {"1234.5", "#,##0.00", "1,234.50"},
          {"1234.5", "#,##0", "1,234"},
          {"1234", "#,##0 ;(#,##0)", "1,234 "},
          {"-1234", "#,##0 ;(#,##0)", "(1,234)"},
          {"0.123", "0.00%", "12.30%"},
          {"0.123", "0.00\"%\"", "0.12%"},
          {"-5", "$0.00", "-$5.00"},
          {"123456789", "000-00-0000", "123456789"},
          {"0.5", ".00", "00"},
          {"0.5", "#.00", ".50"},
          {"2.5", "0", "2"},
          {"3.5", "0", "4"},
          {"0.125", "0.00", "0.12"},
          {"2.675", "0.00", "2.67"},
          {"1234567", "#,##0,", "1,234,567"},
          {"7", "[$€-407] #,##0.00", "€ 7.00"},
          {"7", "[Red][<0]0_);\\(0\\)", "7 "},
          {"5", "\"Total: \"0", "Total: 5"},
          {"5.25", "# ?/?", "5"},
          {"12", "abc", nullptr},
          {" 42 ", "@", "42"},
          {"1e3", "0", "1000"},
          {"+2", "0", "2"},
          {"abc", "0", nullptr},
          {"1e999", "0", nullptr},
          {"", "0", nullptr},
      },
      spreadsheet_locale("en"));
}

TEST(NumberFormat, General) {
  check(
      {
          {"0.30000000000000004", "General", "0.3"},
          {"0.3333333333333333", "GENERAL", "0.3333333333"},
          {"2.50", "general", "2.5"},
          {"1e15", "General", "1e15"},
          {"1.5e-10", "General", "1.5e-10"},
          {"-0", "General", "-0"},
          {"-7", "", "-7"},
          {"-7", "0;General", "7"},
          {"5", " General", nullptr},
      },
      spreadsheet_locale("en"));
}

TEST(NumberFormat, DatesAndTimes) {
  check(
      {
          {"45292", "dd/mm/yyyy", "01/01/2024"},
          {"60", "dd/mm/yyyy", "28/02/1900"},
          {"61", "yyyy-mm-dd", "1900-03-01"},
          {"45292", "mmm mmmm", "Jan January"},
          {"45292", "ddd dddd", "Mon Monday"},
          {"45292", "yyy y", "2024 24"},
          {"0.75", "h:mm AM/PM", "6:00 PM"},
          {"0.5", "h:mm AM/PM", "12:00 PM"},
          {"0", "h:mm AM/PM", "12:00 AM"},
          {"0.25", "h a/p", "6 A"},
          {"1.5", "[h]:mm:ss", "36:00:00"},
          {"0.999999", "h:mm:ss", "0:00:00"},
          {"0.0450810185", "mm:ss", "04:55"},
          {"0.000752", "mm:ss.0", "01:05.0"},
          {"0.0450810185", "h:mm", "1:04"},
          {"45292", "mm", "01"},
          {"45292", "[m]", "1"},
          {"4000000", "d/m/yy", "4000000"},
          {"45292.5", "m/d/yyyy h:mm", "1/1/2024 12:00"},
      },
      spreadsheet_locale("en"));
  // Serials beyond the calendar show their whole decimal text, the largest doubles' too.
  for (const std::string_view huge : {"1e308", "-1.7976931348623157e308"}) {
    const auto shown = format_cell_value(huge, "d/m/yy", spreadsheet_locale("en"));
    ASSERT_TRUE(shown.has_value()) << huge;
    EXPECT_EQ(shown->find_first_not_of("-0123456789"), std::string::npos) << *shown;
    EXPECT_EQ(shown->size(), huge.starts_with('-') ? 310u : 309u) << *shown;
    EXPECT_EQ(std::strtod(shown->c_str(), nullptr), std::strtod(std::string(huge).c_str(), nullptr)) << *shown;
  }
}

TEST(NumberFormat, LocaleSeparatorsAndNames) {
  const SheetLocale& fr = spreadsheet_locale("fr");
  check({{"1234567.891", "#,##0.00", "1\u202F234\u202F567,89"},
         {"45292", "dddd d mmmm yyyy", "lundi 1 janvier 2024"},
         {"0.5", "General", "0,5"}},
        fr);
  check({{"45292", builtin_format_code(14, spreadsheet_locale("de")).c_str(), "01.01.2024"}}, spreadsheet_locale("de"));
  EXPECT_EQ(&spreadsheet_locale("FR"), &spreadsheet_locale("en"));
  EXPECT_EQ(&spreadsheet_locale("fr-CH"), &spreadsheet_locale(""));
  EXPECT_EQ(spreadsheet_locale("pt").day_names[1], "segunda-feira");
  EXPECT_EQ(spreadsheet_locale("es").month_abbrevs[8], "sept");
  EXPECT_EQ(spreadsheet_locale("de").day_abbrevs[0], "So");
  EXPECT_EQ(builtin_format_code(22, spreadsheet_locale("en")), "m/d/yyyy h:mm");
  EXPECT_EQ(builtin_format_code(0, spreadsheet_locale("en")), "General");
  EXPECT_EQ(builtin_format_code(50, spreadsheet_locale("en")), "General");
}

}  // namespace
}  // namespace kavro::convert
