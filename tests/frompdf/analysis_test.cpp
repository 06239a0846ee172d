// Rows, columns, runs, markers and the float order the office writers share.
#include "convert/frompdf/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "convert/frompdf/cell_typing.h"

namespace kavro::convert::frompdf {
namespace {

Block block(std::string text, float x, float y, float w, float h = 10, float size = 10) {
  Block b;
  b.text = std::move(text);
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  b.size = size;
  return b;
}

std::vector<const Block*> refs(const std::vector<Block>& blocks) {
  std::vector<const Block*> out;
  for (const Block& b : blocks) out.push_back(&b);
  return out;
}

TEST(FloatOrder, TotalOrderWithSignedZerosAndNans) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values{nan, 1, -0.0f, 0.0f, -inf, std::copysign(nan, -1.0f), inf, -0.0f};
  sort_by_key(values, [](float v) { return v; });
  EXPECT_TRUE(std::isnan(values[0]) && std::signbit(values[0]));
  EXPECT_EQ(values[1], -inf);
  EXPECT_TRUE(std::signbit(values[2]) && std::signbit(values[3]) && !std::signbit(values[4]));
  EXPECT_EQ(values[5], 1);
  EXPECT_EQ(values[6], inf);
  EXPECT_TRUE(std::isnan(values[7]) && !std::signbit(values[7]));
  EXPECT_EQ(median_of({9, 12, 10, 11}, 0), 11);
}

TEST(Rows, ToleranceOrderAndOnlyTheLastRow) {
  // Tops 3 pt apart at size 10 share a row; 4 pt apart (bottoms too) do not.
  std::vector<Block> near{block("a", 50, 100, 10), block("b", 20, 103, 10)};
  const auto joined = group_rows(refs(near));
  ASSERT_EQ(joined.size(), 1U);
  EXPECT_EQ(joined[0][0]->text, "b");  // by x
  std::vector<Block> apart{block("a", 50, 100, 10), block("b", 20, 104, 10, 14)};
  EXPECT_EQ(group_rows(refs(apart)).size(), 2U);
  // A block level with the first row but after a lower one starts its own.
  std::vector<Block> late{block("a", 10, 100, 10), block("b", 10, 130, 10), block("c", 90, 100, 10)};
  EXPECT_EQ(group_rows(refs(late)).size(), 3U);
}

TEST(Grid, AlignedRowsAndAStrayBlock) {
  std::vector<Block> blocks{block("1", 50, 100, 40), block("2", 150, 100, 40), block("3", 250, 100, 40),
                            block("4", 52, 115, 36), block("5", 150, 115, 40), block("6", 255, 115, 30),
                            block("7", 105, 130, 20)};
  const auto rows = group_rows(refs(blocks));
  const auto columns = table_grid(rows);
  ASSERT_EQ(columns.size(), 3U);
  EXPECT_FLOAT_EQ(columns[0].start, 50);
  EXPECT_FLOAT_EQ(columns[2].end, 290);
  // Sixty-one distinct columns come back cut to sixty.
  std::vector<Block> wide;
  for (int i = 0; i < 61; ++i) wide.push_back(block("x", static_cast<float>(i * 20), 100, 10));
  EXPECT_EQ(table_grid(group_rows(refs(wide))).size(), 60U);
}

// Columns from 0 to 100, 100 to 200 and 200 to 300; a short word stands in
// the middle of each other column marked taken.
TEST(Grid, ABlockSpansTheEmptyColumnsItReachesWellInto) {
  const std::vector<float> bounds{0, 100, 200, 300};
  struct Case {
    const char* name;
    float x, w;
    std::size_t home;
    std::vector<bool> taken;
    std::size_t first, last;
    bool centred;
  };
  const Case cases[] = {
      {"a heading centred over the last two", 170, 60, 1, {true, true, false}, 1, 2, true},
      {"a heading reaching back over an empty column", 60, 60, 1, {false, true, true}, 0, 1, true},
      {"a line across all three", 10, 280, 1, {false, true, false}, 0, 2, true},
      {"a neighbour holding text of its own", 170, 60, 1, {true, true, true}, 1, 1, false},
  };
  for (const Case& c : cases) {
    std::vector<Block> row{block("Amounts", c.x, 0, c.w)};
    std::vector<std::size_t> homes{c.home};
    for (std::size_t column = 0; column < c.taken.size(); ++column) {
      if (!c.taken[column] || column == c.home) continue;
      row.push_back(block("x", bounds[column] + 45, 0, 10));
      homes.push_back(column);
    }
    const ColumnSpan span = row_spans(refs(row), bounds, homes).front();
    EXPECT_EQ(span.first, c.first) << c.name;
    EXPECT_EQ(span.last, c.last) << c.name;
    if (span.first != span.last) {
      EXPECT_EQ(centred_over(row.front(), bounds, span), c.centred) << c.name;
    }
  }
}

// A heading row over columns 0-100, 100-222, 222-300 and 300-400 (the
// bound between the middle two set off centre by the figures below them):
// the empty column goes to the text centred over it.
TEST(Grid, AnEmptyColumnGoesToTheTextCentredOverIt) {
  const std::vector<float> bounds{0, 100, 222, 300, 400};
  struct Case {
    const char* name;
    std::vector<Block> row;
    std::vector<std::size_t> homes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Case cases[] = {
      {"a heading centred over two columns, barely crossing into the second",
       {block("Region", 10, 0, 40), block("Amounts", 175, 0, 50), block("Result", 330, 0, 40)},
       {0, 1, 3},
       {{0, 0}, {1, 2}, {3, 3}}},
      {"a neighbour reaching into the empty column, centred in its own",
       {block("Region", 10, 0, 40), block("Amounts", 175, 0, 50), block("Result", 290, 0, 60)},
       {0, 1, 3},
       {{0, 0}, {1, 2}, {3, 3}}},
      {"a short word after an empty column, not crossing into it",
       {block("Region", 10, 0, 40), block("Total", 224, 0, 30)},
       {0, 2},
       {{0, 0}, {2, 2}}},
      {"a word brushing its neighbour, centred in its own column",
       {block("Region", 10, 0, 40), block("Amounts", 135, 0, 89)},
       {0, 1},
       {{0, 0}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ColumnSpan> spans = row_spans(refs(c.row), bounds, c.homes);
    ASSERT_EQ(spans.size(), c.spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
      EXPECT_EQ(spans[k].first, c.spans[k].first) << k;
      EXPECT_EQ(spans[k].last, c.spans[k].second) << k;
    }
  }
}

TEST(Runs, SymbolFontsPrivateUseAndPaleText) {
  Block b = block("", 0, 0, 10);
  b.spans = {{"\xEF\x82\xB7 item", false, false, 0xFFFFFF, "WingDings-Regular", 10},
             {"grey", true, false, 0xE6E6E6, "Arial", 12}};
  auto runs = block_runs(b);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].text, "\xE2\x80\xA2 item");  // U+F0B7 becomes a bullet
  EXPECT_EQ(runs[0].family, "");
  EXPECT_EQ(runs[0].color, 0U);  // white text without a sampled background
  EXPECT_EQ(runs[1].color, 0xE6E6E6U);
  b.background = 0x333333;
  EXPECT_EQ(block_runs(b)[0].color, 0xFFFFFFU);
  std::vector<Span> merged;
  push_run(merged, {"a", false, false, 0, "F", 10.0f});
  push_run(merged, {"b", false, false, 0, "F", 10.25f});
  push_run(merged, {"c", false, false, 0, "F", 10.3f});
  ASSERT_EQ(merged.size(), 2U);
  EXPECT_EQ(merged[0].text, "ab");
}

TEST(Runs, FamiliesAsReadersFindThem) {
  struct Case {
    const char* pdf;
    const char* family;
    bool bold, italic;
  };
  const Case cases[] = {{"CMR10", "Times New Roman", false, false},
                        {"CMBX12", "Times New Roman", true, false},
                        {"CMB10", "Times New Roman", true, false},
                        {"CMTI10", "Times New Roman", false, true},
                        {"CMBXTI10", "Times New Roman", true, true},
                        {"CMTT10", "Courier New", false, false},
                        {"CMSLTT10", "Courier New", false, true},
                        {"CMSSBX10", "Arial", true, false},
                        {"TimesNewRoman", "Times New Roman", false, false},
                        {"Helvetica", "Arial", false, false},
                        {"NimbusMonL", "Courier New", false, false},
                        {"CenturySchL", "Century Schoolbook", false, false},
                        {"LMMonoLt10", "Courier New", false, false},
                        {"Calibri", "Calibri", false, false},
                        {"DejaVuSans", "DejaVuSans", false, false},
                        {"CMYK", "CMYK", false, false},
                        {"CM10", "CM10", false, false},
                        {"", "", false, false}};
  for (const Case& c : cases) {
    const ReaderFont font = reader_font(c.pdf);
    EXPECT_EQ(font.family, c.family) << c.pdf;
    EXPECT_EQ(font.bold, c.bold) << c.pdf;
    EXPECT_EQ(font.italic, c.italic) << c.pdf;
  }
  // A run keeps the weight and slant its own font name gave it.
  Block b = block("", 0, 0, 10);
  b.spans = {{"x", false, false, 0, "CMTI10", 10}, {"y", true, false, 0, "CMR10", 10}};
  const auto runs = block_runs(b);
  EXPECT_TRUE(runs[0].italic && !runs[0].bold);
  EXPECT_TRUE(runs[1].bold && !runs[1].italic);
  EXPECT_EQ(runs[1].family, "Times New Roman");
}

TEST(Markers, Table) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"•", true},    {"1.", true},   {"12)", true},      {"2024.", true}, {"a)", true},    {"iv.", true},
      {"XII)", true}, {"1.)", true},  {"1", false},       {"vii", false},  {"1.2.", false}, {"Fig.", false},
      {"(a)", false}, {"id.", false}, {"123456.", false}, {"", false}};
  for (const auto& [token, expected] : cases) EXPECT_EQ(list_marker(token), expected) << token;
}

TEST(CellTyping, Table) {
  struct Case {
    std::string text;
    bool numeric;
    double value;
    std::optional<std::string> format;
  };
  const std::vector<Case> cases{
      {"1 234,50", true, 1234.5, "#,##0.00"},
      {"12,5", true, 12.5, "0.0"},
      {"1234", true, 1234, std::nullopt},
      {"1 234", true, 1234, "#,##0"},
      {"1.234.567,89", true, 1234567.89, "#,##0.00"},
      {"0,125", true, 0.125, "0.000"},
      {"-3.5", true, -3.5, "0.0"},
      {"15 %", true, 0.15, "0%"},
      {"12.50 CHF", true, 12.5, "#,##0.00 \"CHF\""},
      {"CHF 12.50", true, 12.5, "\"CHF\" #,##0.00"},
      {"12,50 €", true, 12.5, "#,##0.00 €"},
      {"$5", true, 5, "$#,##0"},
      {"1.123456789012", true, 1.123456789012, "0.0000000000"},
      // Every space that may part thousands: no-break, narrow no-break, thin.
      {"2\u00A0500,00", true, 2500, "#,##0.00"},
      {"1\u202F234\u202F567,5", true, 1234567.5, "#,##0.0"},
      {"12\u2009000", true, 12000, "#,##0"},
      // A mark repeated only groups thousands.
      {"1,234,567", true, 1234567, "#,##0"},
      {"1.234.567", true, 1234567, "#,##0"},
      // Signs printed as they are: parentheses, the minus sign (spaced too),
      // a plus.
      {"(2,345.60)", true, -2345.6, "#,##0.00;(#,##0.00)"},
      {"(310)", true, -310, "0;(0)"},
      {"\u22123.80", true, -3.8, "0.00;\"\u2212\"0.00"},
      {"\u2212 11.30", true, -11.3, "0.00;\"\u2212 \"0.00"},
      {"+1.25%", true, 0.0125, "+0.00%;-0.00%"},
      {"4.76 %", true, 0.0476, "0.00%"},
      {"+2.40", true, 2.4, "+0.00;-0.00"},
      {"(CHF 12.50)", true, -12.5, "\"CHF\" #,##0.00;(\"CHF\" #,##0.00)"},
      // A minus before the currency mark, hyphen or minus sign, stays there;
      // the mark stands as close to the digits as printed.
      {"-$1,234.50", true, -1234.5, "$#,##0.00;\"-\"$#,##0.00"},
      {"-\u00A3250.00", true, -250, "\u00A3#,##0.00;\"-\"\u00A3#,##0.00"},
      {"\u2212$5.25", true, -5.25, "$#,##0.00;\"\u2212\"$#,##0.00"},
      {"-\u20AC 1.500,00", true, -1500, "\u20AC #,##0.00;\"-\"\u20AC #,##0.00"},
      {"-\u20AC 12,34", true, -12.34, "\u20AC #,##0.00;\"-\"\u20AC #,##0.00"},
      {"\u20AC 0,50", true, 0.5, "\u20AC #,##0.00"},
      // So does a sign after it.
      {"CHF -45.00", true, -45, "\"CHF\" #,##0.00;\"CHF\" \"-\"#,##0.00"},
      {"\u20AC\u221212,34", true, -12.34, "\u20AC#,##0.00;\u20AC\"\u2212\"#,##0.00"},
      {"-45.00 CHF", true, -45, "#,##0.00 \"CHF\""},
      // Swiss grouping, by either apostrophe.
      {"1'234.50", true, 1234.5, "#,##0.00"},
      {"-12'345.60", true, -12345.6, "#,##0.00"},
      {"1'000'000.00", true, 1000000, "#,##0.00"},
      {"1\u2019234.50", true, 1234.5, "#,##0.00"},
      {"1'234", true, 1234, "#,##0"},
      {"12\u2019500", true, 12500, "#,##0"},
      {"CHF 1'250.00", true, 1250, "\"CHF\" #,##0.00"},
      // Spaces group thousands and, after the mark, decimals in threes.
      {"3,141 59", true, 3.14159, "0.00000"},
      {"+1 234,50", true, 1234.5, "+#,##0.00;-#,##0.00"},
      {"-1 234", true, -1234, "#,##0"},
  };
  for (const Case& c : cases) {
    const TypedCell typed = type_cell(c.text);
    EXPECT_TRUE(typed.numeric) << c.text;
    EXPECT_EQ(typed.value, c.value) << c.text;
    EXPECT_EQ(typed.format, c.format) << c.text;
  }
  // Identifiers written with spaces, or figures side by side, are no
  // thousands: a first group of one to three digits, then threes.
  for (const char* text :
       {"+33 1 23 45 67 89", "+41 44 668 18 00", "+1 212 555 0199", "555 123 4567", "4111 1111 1111 1111",
        "3782 822463 10005", "BLZ 370 400 44", "370 400 44", "114 55", "12 5", "8001 12", "+44 20 7946 0958",
        "01 23 45 67 89", "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9", "1 234 5", "1 23,50", "3,14 159", "1 234,567 8 9",
        // A plus before spaced groups dials a country.
        "+1 234", "+ 1 234 567",
        // Apostrophes that group no thousands, or mix with other marks.
        "1'23", "12'34.5", "1''234", "0'123", "1'234,567.8", "1 234'567", "'123",
        // Two signs.
        "-CHF -45.00", "(CHF -5)", "-$-5", "CHF --5"}) {
    EXPECT_FALSE(type_cell(text).numeric) << text;
  }
  for (const char* text : {"1,234", "1.234",      "1,234.567.8", "007",     "(3.5", "3.5-",   "(-3.5)",
                           "+-3",   "12.03.2024", "1e5",         "CHF",     "€",    "()",     "( )",
                           "+",     "+ ",         "\u2212",      "\u2212 ", "$ ",   "\u00A0", "1234567890123456789"}) {
    EXPECT_FALSE(type_cell(text).numeric) << text;
  }
}

// A lone mark before three digits reads as the column's other numbers show
// their decimal mark; without them it stays text.
TEST(CellTyping, TheColumnsDecimalMarkSettlesALoneSeparator) {
  struct Case {
    const char* text;
    std::optional<char> decimal;
    double value;
    std::optional<std::string> format;
  };
  const Case cases[] = {
      {"12,345", '.', 12345, "#,##0"}, {"12,345", ',', 12.345, "0.000"},           {"1.234", ',', 1234, "#,##0"},
      {"1.234", '.', 1.234, "0.000"},  {"(12,345)", '.', -12345, "#,##0;(#,##0)"}, {"12,5", '.', 12.5, "0.0"}};
  for (const Case& c : cases) {
    const TypedCell typed = type_cell(c.text, c.decimal);
    EXPECT_TRUE(typed.numeric) << c.text;
    EXPECT_EQ(typed.value, c.value) << c.text;
    EXPECT_EQ(typed.format, c.format) << c.text;
  }
  const std::pair<const char*, std::optional<char>> marks[] = {
      {"2,345.60", '.'}, {"1,234,567", '.'}, {"(1.234,50)", ','}, {"12,5", ','},          {"0,125", ','},
      {"12,345", {}},    {"1234", {}},       {"12.03.2024", {}},  {"Total", {}},          {"+1.25%", '.'},
      {"1'234.50", '.'}, {"12'500", {}},     {"CHF -45.00", '.'}, {"-\u20AC 12,34", ','}, {"555 123 4567", {}}};
  for (const auto& [text, mark] : marks) EXPECT_EQ(decimal_mark_of(text), mark) << text;
}

}  // namespace
}  // namespace kavro::convert::frompdf
