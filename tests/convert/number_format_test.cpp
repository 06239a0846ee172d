// Number formats against expected texts: section choice by sign, number
// patterns (grouping, forced digits, percent, scientific, display rounding,
// thousands scaling, values past the largest double),
// General and its shorter forms, text sections, dates and times in both date
// systems and beyond the calendar, the locale's separators and the languages
// locale tags name, and the colours and fills of sections.
#include "convert/numbers/number_format.h"

#include <gtest/gtest.h>

#include "convert/numbers/locale.h"

namespace kavro::convert {
namespace {

struct Case {
  const char* value;
  const char* code;
  const char* expected;  // nullptr: the stored text is shown
  DateSystem dates = DateSystem::from_1900;
};

void check(const std::vector<Case>& cases, const SheetLocale& locale) {
  for (const Case& c : cases) {
    const auto got = format_cell_value(c.value, c.code, locale, c.dates);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.value << " with " << c.code << " gave " << got->text;
    } else {
      EXPECT_EQ(got ? got->text : "<none>", c.expected) << c.value << " with " << c.code;
    }
  }
}

TEST(NumberFormat, NumberSectionsInEnglish) {
  check(
      {
          {"-5", "0;(0)", "(5)"},
          {"-5", "0;", ""},
          {"-5", "0", "-5"},
          {"0", "0.0;-0.0;0", "0"},
          {"0", "0.0;-0.0;", ""},
          {"0", "0;-0;-", "-"},
          {"-0.001", "0.00", "0.00"},
          {"-0.001", "0.00E+00", "-1.00E-03"},
          {"1234.5", "0.00E+00", "1.23E+03"},
          {"0.00045", "0.00E+00", "4.50E-04"},
          {"1234.5", "#,##0.00", "1,234.50"},
          {"1234.5", "#,##0", "1,235"},
          {"1234", "#,##0 ;(#,##0)", "1,234 "},
          {"-1234", "#,##0 ;(#,##0)", "(1,234)"},
          {"0.123", "0.00%", "12.30%"},
          {"0.123", "0.00\"%\"", "0.12%"},
          {"-5", "$0.00", "-$5.00"},
          {"123456789", "000-00-0000", "123-45-6789"},
          {"0.5", ".00", "01"},
          {"0.5", "#.00", ".50"},
          {"1234567", "#,##0,", "1,235"},
          {"7", "[$€-407] #,##0.00", "€ 7.00"},
          {"7", "[Red][<0]0_);\\(0\\)", "(7)"},  // a condition chooses the section
          {"5", "\"Total: \"0", "Total: 5"},
          {"5.25", "# ?/?", "5 1/4"},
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

// A number is shown from its first 15 significant digits, then rounded half
// away from zero to the places its format shows; commas at the end of the
// number part divide it by a thousand each; a format that takes it past the
// largest double shows the spreadsheet's error, never infinity's digits.
TEST(NumberFormat, DisplayRoundingScalingAndOverflow) {
  check(
      {
          {"2.5", "0", "3"},
          {"-2.5", "0", "-3"},
          {"3.5", "0", "4"},
          {"0.5", "0", "1"},
          {"0.125", "0.00", "0.13"},
          {"2.675", "0.00", "2.68"},
          {"166330.77499999999", "0.00", "166330.78"},
          {"166330.77499999999", "#,##0.00", "166,330.78"},
          {"3.1010119560823098E+17", "0", "310101195608231000"},
          {"0.9999999999999999", "0.00", "1.00"},
          {"999999999999999.5", "0", "1000000000000000"},
          {"1.0000000000000002", "0.000000000000000000", "1.000000000000000000"},
          {"0.0000000001234", "0.00", "0.00"},
          {"0.285", "0%", "29%"},
          {"1234.5", "0.00E+00", "1.23E+03"},
          {"1.2345e-5", "0.000E+00", "1.235E-05"},
          {"99999.5", "0.0000E+0", "1.0000E+5"},
          {"1234567", "#,##0,\"k\"", "1,235k"},
          {"1234567", "#,##0,,", "1"},
          {"123456789", "$#,##0.0,,\"M\"", "$123.5M"},
          {"1234567", "0,.00", "1234.57"},
          {"-1500", "0,", "-2"},
          {"499", "0,", "0"},
          {"1E+308", "0%", "#NUM!"},
          {"1E+308", "0.00E+00%", "#NUM!"},
          {"1E+308", "# ?/9%", "#NUM!"},
          {"-1E+308", "0.00%;(0.00%)", "#NUM!"},
          // A number in a text cell shows as General shows it.
          {"2.2000000000000002", "@", "2.2"},
          {"-0.30000000000000004", "@", "-0.3"},
      },
      spreadsheet_locale("en"));
  // The built-in fraction formats.
  const SheetLocale& en = spreadsheet_locale("en");
  check({{"1.5", builtin_format_code(12, en).c_str(), "1 1/2"},
         {"2.3333333", builtin_format_code(12, en).c_str(), "2 1/3"},
         {"3.14159", builtin_format_code(13, en).c_str(), "3 14/99"}},
        en);
  // Near the largest double every digit is still written.
  EXPECT_EQ(format_cell_value("1e308", "0,", en)->text, "1" + std::string(305, '0'));
  EXPECT_EQ(format_cell_value("1E+306", "0%", en)->text, "1" + std::string(308, '0') + "%");
  const auto text_cell = format_cell_value("2.2000000000000002", "@", en);
  ASSERT_TRUE(text_cell.has_value());
  EXPECT_EQ(text_cell->fit, NumberFit::general);
}

// Fractions and exponents as a spreadsheet shows them: the nearest fraction
// whose denominator has as many digits as its placeholders (or the one
// written), a whole part where the code has one; the mantissa's whole
// digits as the code places them, and with a "#" among them the exponent in
// steps of their count.
TEST(NumberFormat, FractionsAndExponents) {
  check(
      {
          {"0.75", "?/?", "3/4"},
          {"0.125", "# ?/8", "1/8"},
          {"-3.25", "# ?/4", "-3 1/4"},
          {"1.5", "# ?/?", "1 1/2"},
          {"1.5", "?/?", "3/2"},
          {"3.14159", "# ?\?/??\?", "3 16/113"},
          {"0.3333333", "# ?\?/?\?", " 1/3 "},
          {"2", "# ?/?", "2    "},
          {"0.99", "# ?/?", "1    "},
          {"0", "# ?/?", "0    "},
          {"1.5", "0 ?/?", "1 1/2"},
          {"0.5", "0 ?/?", "0 1/2"},
          {"0.3", "?/10", "3/10"},
          {"12345.5", "#,##0 ?/?", "12,345 1/2"},
          {"-0.5", "?/?;(?/?)", "(1/2)"},
          {"1500000000000", "0.00E+00", "1.50E+12"},
          {"-98765.4321", "##0.0E+0", "-98.8E+3"},
          {"0.00012", "##0.0E+0", "120.0E-6"},
          {"1234.5", "00.00E+00", "12.35E+02"},
          {"9.999", "0.0E+0", "1.0E+1"},
          {"0", "0.00E+00", "0.00E+00"},
          {"0.00045", "0.00E-00", "4.50E-04"},
          {"4500", "0.00E-00", "4.50E03"},
          {"4500", "0.0e+0", "4.5e+3"},
      },
      spreadsheet_locale("en"));
  check({{"1.5", "# ?/?", "1 1/2"}, {"1234.5", "0.00E+00", "1,23E+03"}}, spreadsheet_locale("fr"));
}

// What spreadsheet programs show for codes that choose a section by a
// condition or give a section of text alone, that hide the value, place
// digits between text, leave trailing decimals optional, count elapsed
// minutes or seconds, show tenths of a second; and the built-in currency and
// accounting formats that files name by id alone.
TEST(NumberFormat, AsSpreadsheetsShowThem) {
  const char* thousands = "[>1000]#,##0,\"K\";[<-1000]-#,##0,\"K\";0";
  const SheetLocale& en = spreadsheet_locale("en");
  check(
      {
          {"0", "0.00;-0.00;\"-\"", "-"},
          {"-2", "0.00;-0.00;\"-\"", "-2.00"},
          {"0", "General;General;\"zero\"", "zero"},
          {"512", thousands, "512"},
          {"1500", thousands, "2K"},
          {"-1500", thousands, "-2K"},
          {"-512", thousands, "-512"},
          {"5", "[<10]\"small\";\"large\"", "small"},
          {"50", "[<10]\"small\";\"large\"", "large"},
          {"42", ";;;", ""},
          {"-42", ";;;", ""},
          {"0", ";;;", ""},
          {"123456789", "000-00-0000", "123-45-6789"},
          {"12345", "000-00-0000", "000-01-2345"},
          {"123456789", "00000-0000", "12345-6789"},
          {"3.1", "0.0#", "3.1"},
          {"3.14", "0.0#", "3.14"},
          {"1234.5", "#,##0.##", "1,234.5"},
          {"0.003", "#,##0.00#%", "0.30%"},
          {"2.5", "0.0?", "2.5 "},
          {"0.5", "[mm]:ss", "720:00"},
          {"0.01", "[ss]", "864"},
          {"1.25", "[h]:mm", "30:00"},
          {"0.000122685185185", "mm:ss.0", "00:10.6"},
          {"0.0214722222222222", "mm:ss.0", "30:55.2"},
          {"0.0214722222222222", "mm:ss.00", "30:55.20"},
          {"0.0214722222222222", "mm:ss", "30:55"},
          {"-1500.5", builtin_format_code(8, en).c_str(), "($1,500.50)"},
          {"-1500.5", builtin_format_code(7, en).c_str(), "($1,500.50)"},
          {"1500", builtin_format_code(5, en).c_str(), "$1,500 "},
          {"-1500.5", builtin_format_code(44, en).c_str(), " $(1,500.50)"},
          {"1500.5", builtin_format_code(43, en).c_str(), " 1,500.50 "},
          {"0", builtin_format_code(41, en).c_str(), " - "},
      },
      en);
  const SheetLocale& fr = spreadsheet_locale("fr");
  check({{"-1500.5", builtin_format_code(8, fr).c_str(), "-1\u202F500,50 \u20AC"},
         {"1500.5", builtin_format_code(44, fr).c_str(), " 1\u202F500,50 \u20AC "}},
        fr);
}

TEST(NumberFormat, General) {
  check(
      {
          {"0.30000000000000004", "General", "0.3"},
          {"0.3333333333333333", "GENERAL", "0.3333333333"},
          {"2.50", "general", "2.5"},
          {"1e15", "General", "1E+15"},
          {"1.5e20", "General", "1.5E+20"},
          {"1.5e-10", "General", "1.5E-10"},
          {"3.1010119560823098E+17", "General", "3.10101195608231E+17"},
          {"1234567.8901234567", "General", "1234567.89012346"},
          {"-0", "General", "0"},
          {"-0.0", "General;-General", "0"},
          {"-0", "[Red]General", "0"},
          {"-7", "", "-7"},
          {"-7", "0;General", "7"},
          // General among literals, as spreadsheets read it.
          {"5", " General", " 5"},
          {"5", "\"Total: \"General", "Total: 5"},
          {"2.5", "General \"kg\"", "2.5 kg"},
          {"-5", "[Red]General", "-5"},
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
          {"0.25", "h a/p", "6 a"},
          {"0.75", "h a/p", "6 p"},
          {"0.75", "h A/P", "6 P"},
          {"0.75", "h:mm am/pm", "6:00 PM"},
          {"45356", "mmmmm", "M"},
          {"45300", "mmmmm yy", "J 24"},
          {"1.5", "[h]:mm:ss", "36:00:00"},
          {"0.999999", "h:mm:ss", "0:00:00"},
          {"0.0450810185", "mm:ss", "04:55"},
          {"0.000752", "mm:ss.0", "01:05.0"},
          {"0.0450810185", "h:mm", "1:04"},
          {"45292", "mm", "01"},
          {"45292", "[m]", "65220480"},
          {"45292.5", "m/d/yyyy h:mm", "1/1/2024 12:00"},
          // The 1904 date system: serial 0 is 1904-01-01; elapsed time does
          // not depend on it.
          {"39339", "m/d/yyyy", "9/15/2011", DateSystem::from_1904},
          {"39339.75", "dddd h:mm AM/PM", "Thursday 6:00 PM", DateSystem::from_1904},
          {"0", "yyyy-mm-dd", "1904-01-01", DateSystem::from_1904},
          {"-1", "yyyy-mm-dd", "1903-12-31", DateSystem::from_1904},
          {"1.5", "[h]:mm:ss", "36:00:00", DateSystem::from_1904},
          {"39339", "m/d/yyyy", "9/14/2007"},
      },
      spreadsheet_locale("en"));
}

// Beyond the calendar a date or time shows "#" marks, however wide its
// column, as spreadsheet programs show it; the value never reaches a buffer.
// A locale tag names the language of month and day names, whatever its
// region; an unknown one keeps the workbook's. A negative span of elapsed
// time shows its length with a minus sign, a time of day never does.
TEST(NumberFormat, TaggedLanguagesAndNegativeDurations) {
  const std::vector<Case> tagged = {
      {"45356", "[$-40C]d mmmm yyyy", "5 mars 2024"},
      {"45356", "[$-407]dddd, d. mmmm yyyy", "Dienstag, 5. M\u00E4rz 2024"},
      {"45356", "[$-410]mmmm dddd", "marzo marted\u00EC"},
      {"45356", "[$-40A]mmmm", "marzo"},
      {"45356", "[$-C0A]mmm ddd", "mar mar"},
      {"45356", "[$-416]mmmm dddd", "mar\u00E7o ter\u00E7a-feira"},
      {"45356", "[$-816]mmm ddd", "mar ter"},
      {"45356", "[$-80C]mmm ddd", "mars mar."},
      {"45356", "[$-100040C]d mmmm", "5 mars"},
      {"45356", "[$-809]mmmm dddd", "March Tuesday"},
      {"-1.3", "[h]:mm", "-31:12"},
      {"1.3", "[h]:mm", "31:12"},
      {"-0.3", "[h]:mm:ss", "-7:12:00"},
      {"-0.3", "[mm]:ss", "-432:00"},
      {"-0.01", "[ss]", "-864"},
      {"-0.3", "h:mm", "16:48"},
      {"-0.01", "mm:ss", "45:36"},
  };
  check(tagged, spreadsheet_locale("fr"));
  // Numbers keep the workbook's separators.
  check({{"45356", "[$-40C]dddd\\ d\\ mmmm\\ yyyy", "mardi 5 mars 2024"},  // as Calc writes its long date
         {"45356", "[$-411]mmmm", "March"},
         {"45356", "[$-F800]mmmm", "March"},
         {"45356", "[$-zz]mmmm", "March"},
         {"1234.5", "[$\u20AC-407]#,##0.00", "\u20AC1,234.50"}},
        spreadsheet_locale("en"));
  check({{"45356", "[$-411]mmmm", "mars"}}, spreadsheet_locale("fr"));
}

// The section's colour, and the place and character of its fill, go with
// its text; text cells take the text section.
TEST(NumberFormat, ColoursFillsAndTextSections) {
  struct Look {
    const char* value;
    const char* code;
    const char* expected;  // nullptr: shown as stored
    SectionLook look{};
    bool text = false;  // a text cell
  };
  constexpr std::uint32_t kRed = 0xFF0000;
  const std::string dollars = builtin_format_code(8, spreadsheet_locale("en"));
  const std::string accounting = builtin_format_code(44, spreadsheet_locale("en"));
  const char* conditions = "[Red][<0]0;[Blue][>100]0;0";
  const char* four = "\"Pos \"0;\"Neg \"0;\"Zero\";\"Text: \"@";
  const Look cases[] = {
      {"-1234.5", "#,##0.00;[Red]#,##0.00", "1,234.50", {kRed}},
      {"1234.5", "#,##0.00;[Red]#,##0.00", "1,234.50"},
      {"5", "[Blue]0", "5", {0x0000FF}},
      {"5", "[green]0", "5", {0x00FF00}},
      {"5", "[MAGENTA]0", "5", {0xFF00FF}},
      {"5", "[Color10]0", "5", {0x008000}},
      {"5", "[Color 56]0", "5", {0x333333}},
      {"5", "[Color57]0", "5"},
      {"-5", conditions, "-5", {kRed}},
      {"500", conditions, "500", {0x0000FF}},
      {"50", conditions, "50"},
      {"-1234", "\"$\"#,##0_);[Red](\"$\"#,##0)", "($1,234)", {kRed}},
      {"-1500.5", dollars.c_str(), "($1,500.50)", {kRed}},
      {"-2", "[Red]0;[Blue]-0", "-2", {0x0000FF}},
      {"1e300", "[Red]yyyy", "########", {kRed}},
      {"-2.5", "[Red]General", "-2.5", {kRed}},
      // Fills: the character and the byte of the text where it repeats.
      {"1234.5", "_($* #,##0.00_)", " $1,234.50 ", {{}, U' ', 2}},
      {"-1500.5", accounting.c_str(), " $(1,500.50)", {{}, U' ', 2}},
      {"5", "0*-", "5", {{}, U'-', 1}},
      {"5", "*x0", "5", {{}, U'x', 0}},
      {"5", "\"a\"*.0*,", "a5", {{}, U'.', 1}},
      {"5", "0 *", "5 "},
      {"-3", four, "Neg 3"},
      {"0", four, "Zero"},
      // Text cells.
      {"abc", four, "Text: abc", {}, true},
      {"Bolt", "\"Item: \"@", "Item: Bolt", {}, true},
      {"12", "@\" units\"", "12 units", {}, true},
      {"secret", ";;;", "", {}, true},
      {"hidden", "0;-0;0;", "", {}, true},
      {"xy", "\"A\"@\"B\"@", "AxyBxy", {}, true},
      {"t3", "0;-0;\"x\"@", "xt3", {}, true},
      {"t2", "0;\"y\"@", "yt2", {}, true},
      {"tw", "0;-0;0;\"w\"0", "w0", {}, true},
      {"blue", "[Blue]@", "blue", {0x0000FF}, true},
      {"red", "0;-0;0;[Red]@", "red", {kRed}, true},
      {"fill", "@*-", "fill", {{}, U'-', 4}, true},
      {"t1", "\"z\"@;0", nullptr, {}, true},
      {"txt", "[Red]0.00", nullptr, {}, true},
      {"plain", "0;-0;0", nullptr, {}, true},
      {"plain", "General", nullptr, {}, true},
  };
  const SheetLocale& en = spreadsheet_locale("en");
  for (const Look& c : cases) {
    const auto got = c.text ? format_cell_text(c.value, c.code) : format_cell_value(c.value, c.code, en);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.value << " with " << c.code;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.value << " with " << c.code;
    EXPECT_EQ(got->text, c.expected) << c.value << " with " << c.code;
    EXPECT_EQ(got->look, c.look) << c.value << " with " << c.code;
  }
}

TEST(NumberFormat, DatesBeyondTheCalendar) {
  const std::pair<const char*, const char*> cases[] = {
      {"4000000", "d/m/yy"},
      {"1e300", "dd/mm/yyyy"},
      {"1e70", "h:mm"},
      {"-1e300", "[h]:mm:ss"},
      {"1.7976931348623157e308", "yyyy"},
      {"-1000001", "m/d/yyyy"},
  };
  for (const auto& [value, code] : cases) {
    for (const DateSystem dates : {DateSystem::from_1900, DateSystem::from_1904}) {
      const auto got = format_cell_value(value, code, spreadsheet_locale("en"), dates);
      ASSERT_TRUE(got.has_value()) << value;
      EXPECT_EQ(got->text, "########") << value << " with " << code;
      EXPECT_EQ(got->fit, NumberFit::always_marks) << value;
    }
  }
  // The edges of the calendar still show dates; huge values under number
  // formats and General show their digits.
  check({{"3000000", "yyyy", "10113"},
         {"-1000000", "yyyy", "-0838"},
         {"1e300", "0.00E+00", "1.00E+300"},
         {"1e300", "General", "1E+300"},
         {"-1e300", "General", "-1E+300"}},
        spreadsheet_locale("en"));
}

// A General number too wide for its column is shown with fewer decimals,
// then in exponent form; each form is shorter than the one before.
TEST(NumberFormat, ShorterGeneralForms) {
  struct Shorter {
    double value;
    std::vector<std::string> forms;
  };
  const Shorter cases[] = {
      {3.14159265358979,
       {"3.141592654", "3.14159265", "3.1415927", "3.141593", "3.14159", "3.1416", "3.142", "3.14", "3.1", "3"}},
      {-2.75, {"-2.8", "-3"}},
      {1.25, {"1.3", "1"}},  // halves go away from zero, as everywhere here
      {123, {}},
      {1234567890123, {"1.234568E+12", "1.23457E+12", "1.2346E+12", "1.235E+12", "1.23E+12", "1.2E+12", "1E+12"}},
      {628000000, {"6.28E+08", "6.3E+08", "6E+08"}},
      {0.000123456, {"0.00012346", "0.0001235", "0.000123", "0.00012", "0.0001", "1E-04"}},
      {1.76e-10, {"1.8E-10", "2E-10"}},
      {1e15, {}},
  };
  // Every form offered, when none fits.
  const auto offered = [](double value, const SheetLocale& locale) {
    std::vector<std::string> forms;
    const auto fitting = shorter_general_text(value, locale, [&](const std::string& text) {
      forms.push_back(text);
      return false;
    });
    EXPECT_FALSE(fitting.has_value());
    return forms;
  };
  for (const Shorter& c : cases) EXPECT_EQ(offered(c.value, spreadsheet_locale("en")), c.forms) << c.value;
  EXPECT_EQ(offered(1234.5678, spreadsheet_locale("de")).front(), "1234,568");
  // The first that fits is taken.
  EXPECT_EQ(shorter_general_text(3.14159265358979, spreadsheet_locale("en"),
                                 [](const std::string& text) { return text.size() <= 4; }),
            "3.14");
  const auto general = format_cell_value("3.5", "General", spreadsheet_locale("en"));
  ASSERT_TRUE(general.has_value());
  EXPECT_EQ(general->fit, NumberFit::general);
  EXPECT_EQ(general->value, 3.5);
  EXPECT_EQ(format_cell_value("3.5", "0.0", spreadsheet_locale("en"))->fit, NumberFit::marks);
}

// Date cells written as ISO 8601 text show the date written, in the cell's
// format; under General in the form of what they hold. The serials are those
// a spreadsheet stores for the same dates (2021-12-01 is 44531).
TEST(NumberFormat, IsoDateCells) {
  struct IsoCase {
    const char* iso;
    const char* code;
    const char* expected;  // nullptr: not a date
    double serial = 0;
    DateSystem dates = DateSystem::from_1900;
  };
  const IsoCase cases[] = {
      {"2021-12-01", "yyyy-mm-dd", "2021-12-01", 44531},
      {" 2021-12-01T13:45:10 ", "yyyy-mm-dd h:mm:ss", "2021-12-01 13:45:10", 44531 + 49510.0 / 86400},
      {"2021-12-01 06:00", "d mmm yyyy hh:mm", "1 Dec 2021 06:00", 44531.25},
      {"13:45:00", "h:mm AM/PM", "1:45 PM", 49500.0 / 86400},
      {"2021-12-01", "General", "12/1/2021", 44531},
      {"2021-12-01T13:45:10.25Z", "", "12/1/2021 13:45", 44531 + 49510.25 / 86400},
      {"13:45", "General", "13:45:00", 49500.0 / 86400},
      // A zone is not applied: the time shows as written.
      {"2021-12-01T10:00:00+02:00", "h:mm", "10:00", 44531 + 10.0 / 24},
      {"2021-12-01T23:59:59.6", "yyyy-mm-dd hh:mm:ss", "2021-12-02 00:00:00", 44531 + 86399.6 / 86400},
      {"2021-12-01T24:00:00", "yyyy-mm-dd", "2021-12-02", 44532},
      // Before March 1900 a spreadsheet's serials are a day off the calendar;
      // the date written still shows.
      {"1900-01-01", "yyyy-mm-dd", "1900-01-01", -1},
      {"2024-02-29", "dddd", "Thursday", 45351},
      {"2021-12-01", "yyyy-mm-dd", "2021-12-01", 43069, DateSystem::from_1904},
      {"2021-12-01", "0", "44531", 44531},
      {"2021-02-29", "yyyy-mm-dd", nullptr},
      {"2021-13-01", "yyyy-mm-dd", nullptr},
      {"2021-12-", "yyyy-mm-dd", nullptr},
      {"2021-12-01T24:01", "yyyy-mm-dd", nullptr},
      {"12:60", "h:mm", nullptr},
      {"2021-12-01T10", "h:mm", nullptr},
      {"2021-12-01X", "yyyy-mm-dd", nullptr},
      {"44531", "yyyy-mm-dd", nullptr},
      {"soon", "yyyy-mm-dd", nullptr},
  };
  for (const IsoCase& c : cases) {
    const auto got = format_date_cell(c.iso, c.code, spreadsheet_locale("en"), c.dates);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.iso << " gave " << got->shown.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.iso;
    EXPECT_EQ(got->shown.text, c.expected) << c.iso << " with " << c.code;
    if (c.serial >= 0) {
      EXPECT_NEAR(got->serial, c.serial, 1e-9) << c.iso;
    }
  }
  // The locale's own date form under General.
  EXPECT_EQ(format_date_cell("2021-12-01", "General", spreadsheet_locale("de"))->shown.text, "01.12.2021");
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
