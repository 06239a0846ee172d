// Workbooks to PDF through the real engine with its own fonts: numbers fit
// their columns as a spreadsheet fits them, and workbooks written by other
// programs show their dates, amounts and charts as written. Read back with
// pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <tuple>

#include "../pptx/package_writer.h"
#include "drawn_text.h"
#include "engine_harness.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// The workbook converted by a fresh engine; the path of the PDF.
std::string convert(const std::string& source) {
  EngineProcess engine;
  const std::string dest = engine.private_dir() + "/out.pdf";
  const std::string reply = engine.request("{\"ToPdf\":{\"files\":[" + json_quote(source) +
                                           "],\"dest\":" + json_quote(dest) + ",\"lang\":\"en\"}}");
  EXPECT_EQ(reply, "\"Done\"") << source;
  const std::string kept = make_temp_dir() + "/out.pdf";
  write_file(kept, read_file(dest));
  return kept;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A number shows whole where a spreadsheet shows it whole: its glyphs
// measured in whole screen pixels against the column's pixels less five of
// padding. A column of 8.43 characters (64 pixels) holds "£1,234.56" in 57
// of its 59 pixels in Calibri 11; "£12,345.67" takes 64 and shows marks.
// What is shown stays inside its cell.
TEST(EngineOffice, NumbersFitWhereASpreadsheetFitsThem) {
  const std::string path = make_temp_dir() + "/amounts.xlsx";
  write_package(
      path,
      {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="s"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships><Relationship Id="s" Target="worksheets/sheet1.xml"/></Relationships>)"},
       {"xl/styles.xml",
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="&quot;£&quot;#,##0.00"/>)"
        R"(<numFmt numFmtId="165" formatCode="$#,##0.00"/></numFmts><fonts><font><sz val="11"/>)"
        R"(<name val="Calibri"/></font></fonts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
        R"(<xf numFmtId="4"/></cellXfs></styleSheet>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<worksheet><sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><sheetData><row r="1">)"
        R"(<c r="A1" s="1"><v>1234.56</v></c><c r="B1" s="2"><v>1234.56</v></c><c r="C1" s="3"><v>-1234.56</v></c>)"
        R"(<c r="D1" s="1"><v>12345.67</v></c><c r="E1" s="1"><v>1234.56</v></c></row></sheetData></worksheet>)"}});
  const std::string boxes = tool_output("pdftotext -bbox '" + convert(path) + "' -");
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<std::tuple<double, double, std::string>> words;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    words.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]);
  }
  const char* const shown[] = {"£1,234.56", "$1,234.56", "-1,234.56", "########", "£1,234.56"};
  ASSERT_EQ(words.size(), std::size(shown)) << boxes;
  for (std::size_t c = 0; c < words.size(); ++c) {
    const auto& [left, right, text] = words[c];
    EXPECT_EQ(text, shown[c]);
    // Columns of 48 points from the page's margin of 50.4.
    EXPECT_GE(left, 50.4 + 48.0 * static_cast<double>(c)) << text;
    EXPECT_LE(right, 50.4 + 48.0 * static_cast<double>(c + 1)) << text;
  }
}

// A General cell holding a negative zero prints "0", as a spreadsheet
// prints it; a negative number beside it keeps its sign.
TEST(EngineOffice, NegativeZeroPrintsAsZero) {
  const std::string path = make_temp_dir() + "/zero.xlsx";
  write_package(path,
                {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="s"/></sheets></workbook>)"},
                 {"xl/_rels/workbook.xml.rels",
                  R"(<Relationships><Relationship Id="s" Target="worksheets/sheet1.xml"/></Relationships>)"},
                 {"xl/worksheets/sheet1.xml",
                  R"(<worksheet><sheetData><row r="1"><c r="A1"><v>-0</v></c><c r="B1"><v>-0.0E+00</v></c>)"
                  R"(<c r="C1"><v>-7</v></c></row></sheetData></worksheet>)"}});
  const std::string text = tool_output("pdftotext -layout '" + convert(path) + "' -");
  std::smatch row;
  EXPECT_TRUE(std::regex_search(text, row, std::regex(R"((^|\s)0\s+0\s+-7\s)"))) << text;
  EXPECT_EQ(text.find("-0"), std::string::npos) << text;
}

// Workbooks of two other producers (tests/fixtures/make_cells_charts.py says
// how they were made), with what their cells and charts show, taken from the
// files as openpyxl reads them: ISO date cells in their formats, an amount
// that fits its default-width column and one that does not, a scatter
// chart's date axis in its own format (ticks on serials 44200 and 45000),
// quarters grouped under their years, a title without text of its own (the
// one series' name), and a data label with its own text.
TEST(EngineOffice, OtherProducersWorkbooksShowWhatTheyHold) {
  struct Book {
    const char* name;
    std::vector<std::string> shown;
    std::string title;
  };
  const Book books[] = {
      {"openpyxl_cells_charts.xlsx", {}, "Sales"},
      {"libreoffice_cells_charts.xlsx", {"Best"}, "Chart Title"},
  };
  for (const Book& book : books) {
    const std::string text = tool_output(
        "pdftotext -layout '" + convert(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/" + book.name) + "' -");
    std::vector<std::string> shown = {"2021-12-01", "2021-12-01 13:45:10", "13:45:00", "£1,234.56",
                                      "2021-01-04", "2023-03-15",          "Qtr 4",    "2022",
                                      book.title};
    shown.insert(shown.end(), book.shown.begin(), book.shown.end());
    for (const std::string& expected : shown) {
      EXPECT_NE(text.find(expected), std::string::npos) << book.name << ": " << expected << "\n" << text;
    }
    for (const char* hidden : {"12,345", "44200", "45000", "2021-12-\n"}) {
      EXPECT_EQ(text.find(hidden), std::string::npos) << book.name << ": " << hidden << "\n" << text;
    }
    // "Qtr 1" twice in the cells, and under each year in the chart (in the
    // data labels too, where the file asks for category names).
    EXPECT_GE(occurrences(text, "Qtr 1"), 4) << book.name << "\n" << text;
  }
}

// A workbook as LibreOffice saves it (tests/fixtures/make_office_fixtures.py
// says how it was made) prints what LibreOffice prints of it: thousands
// scaled, halves rounded away from zero from 15 digits, the built-in
// fractions, an escaped escape kept as written, a tab shown as nothing, a
// line feed breaking a wrapped line, and "#" marks for numbers too wide for
// their narrow wrapped column. A percentage past the largest double shows
// #NUM!, where LibreOffice shows #FMT.
TEST(EngineOffice, LibreOfficeWorkbookPrintsItsValuesAsWritten) {
  const std::string text =
      tool_output("pdftotext -layout '" +
                  convert(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-number-formats.xlsx") + "' -");
  for (const char* shown : {"1,235k", "$123.5M", "166,330.78", "310101195608231000", "1 1/2", "2 1/3", "2.2", "#NUM!",
                            "0.13", "Lit_x000D_", "Tabhere", "Line", "break"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  for (const char* wrong : {"1,234,567", "166,330.77", "310101195608230976", "inf", "123456789012", "1234567.89",
                            "_x005F_", "Tab here", "0.12"}) {
    EXPECT_EQ(text.find(wrong), std::string::npos) << wrong << "\n" << text;
  }
  std::smatch row;
  ASSERT_TRUE(std::regex_search(text, row, std::regex(R"(\s3\s+166,330\.78\s+310101195608231000\s+#+\n)"))) << text;
  EXPECT_EQ(occurrences(text, "###"), 2) << text;
}

// A workbook written by xlsxwriter with its format codes as given
// (tests/fixtures/make_format_book.py says how it was made) prints what
// LibreOffice prints of it: each section's colour (five red amounts, two
// blue, one green, one magenta, the rest black), text sections, ";;;" hiding
// a text, dates in a locale tag's language, negative spans of time, the
// month's initial, a lower-case p, the accounting fill, a Hebrew price read
// from right to left, and a word longer than its wrapped column cut at its
// edge.
TEST(EngineOffice, FormatBookPrintsAsLibreOfficePrintsIt) {
  const std::string pdf = convert(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/xlsxwriter-format-book.xlsx");
  const std::string text = tool_output("pdftotext -layout '" + pdf + "' -");
  for (const char* shown : {"Item: Bolt", "12 units", "Text: abc", "5 mars 2024", "Dienstag, 5. März 2024", "-31:12",
                            "-7:12:00", "($1,500.50)", "($1,500)", "($1,234)"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  for (const char* hidden : {"secret", "March", "Tuesday", "-31:48", "-7:48", "6P", "6 P", "Supercalifragilistic"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\n" << text;
  }
  const std::vector<std::string> lines = drawn_lines(pdf);
  std::map<std::string, std::vector<std::string>> by_colour;
  const std::regex coloured(R"(\{(#[0-9a-f]{6}):([^}]*)\})");
  for (const std::string& line : lines) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), coloured); it != std::sregex_iterator(); ++it) {
      by_colour[(*it)[1]].push_back((*it)[2]);
    }
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"#ff0000", {"1,234.50", "-5", "($1,500)", "($1,500.50)", "($1,234)"}},
      {"#0000ff", {"5", "500"}},
      {"#00ff00", {"6"}},
      {"#ff00ff", {"7"}}};
  EXPECT_EQ(by_colour, expected);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "M"), lines.end());
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "6 p") != lines.end() ||
              std::find(lines.begin(), lines.end(), "6p") != lines.end());
  // By word and top: the word's left and right edges.
  const std::string boxes = tool_output("pdftotext -bbox '" + pdf + "' -");
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::map<std::string, std::map<double, std::pair<double, double>>> words;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    words[(*it)[4]][std::stod((*it)[2])] = {std::stod((*it)[1]), std::stod((*it)[3])};
  }
  // The accounting "$" at the cell's left edge and its amount at the right
  // (column A runs from 50.4 to 267.15).
  ASSERT_EQ(words["$"].size(), 1U) << boxes;
  const auto [dollar_top, dollar] = *words["$"].begin();
  ASSERT_TRUE(words["1,234.50"].contains(dollar_top)) << boxes;
  EXPECT_LT(dollar.first, 50.4 + 8);
  EXPECT_GT(words["1,234.50"][dollar_top].second, 267.15 - 10);
  // The price reads from the right: its colon stands left of its first word,
  // the shekel sign between the amount and the bracketed words.
  const auto price = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.find("99.90") != std::string::npos; });
  ASSERT_NE(price, lines.end());
  EXPECT_TRUE(price->ends_with("99.90 :ריחמ")) << *price;
  EXPECT_NE(price->find("ללוכ"), std::string::npos) << *price;
  EXPECT_LT(price->find("ללוכ"), price->find("₪")) << *price;
  // The long word's pieces each stand inside column B (267.15 to 315.9).
  std::size_t pieces = 0;
  for (const auto& [piece, tops] : words) {
    if (!piece.starts_with("Super") && !piece.starts_with("xpiali")) continue;
    ++pieces;
    EXPECT_LE(tops.begin()->second.second, 315.9) << piece;
  }
  EXPECT_EQ(pieces, 2U) << boxes;
}

}  // namespace
}  // namespace kavro::test
