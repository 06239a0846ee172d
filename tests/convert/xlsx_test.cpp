// Workbooks to PDF: small packages zipped from XML strings, read into the
// workbook model and converted, the output checked with pdftotext and pdfinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "../pptx/package_writer.h"
#include "convert/chart/chart_cells.h"
#include "convert/common/budget.h"
#include "convert/converters.h"
#include "convert/excel/workbook_reader.h"
#include "convert/ooxml/package.h"
#include "corpus.h"
#include "crafted_office.h"
#include "drawn_text.h"
#include "engine_harness.h"
#include "utf16_text.h"

namespace kavro::convert {
namespace {

const char* const kWorkbook = R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)"
                              R"(<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* const kWorkbookRels = R"(<?xml version="1.0"?><Relationships><Relationship Id="rId1" Type="worksheet")"
                                  R"( Target="worksheets/sheet1.xml"/></Relationships>)";
// Style 1: two decimals with grouping; 2: a date; 3: a yellow fill with a
// thin border; 4: percent; 5: a time; 6: indented.
const char* const kStyles =
    R"(<?xml version="1.0"?><x:styleSheet xmlns:x="s"><x:numFmts><x:numFmt numFmtId="164" formatCode="#,##0.00"/>)"
    R"(</x:numFmts><x:fonts><x:font><x:sz val="11"/><x:name val="Calibri"/></x:font></x:fonts>)"
    R"(<x:fills><x:fill><x:patternFill patternType="none"/></x:fill><x:fill><x:patternFill patternType="gray125"/>)"
    R"(</x:fill><x:fill><x:patternFill patternType="solid"><x:fgColor rgb="FFFFFF00"/></x:patternFill></x:fill>)"
    R"(</x:fills><x:borders><x:border/><x:border><x:left style="thin"/><x:bottom style="thin"/></x:border>)"
    R"(</x:borders><x:cellXfs><x:xf numFmtId="0"/><x:xf numFmtId="164"/><x:xf numFmtId="14"/>)"
    R"(<x:xf fillId="2" borderId="1"/><x:xf numFmtId="10"/><x:xf numFmtId="20"/>)"
    R"(<x:xf numFmtId="0"><x:alignment indent="2"/></x:xf></x:cellXfs></x:styleSheet>)";

std::string sheet(const std::string& data, const std::string& after = "", const std::string& before = "") {
  return R"(<?xml version="1.0"?><worksheet>)" + before + "<sheetData>" + data + "</sheetData>" + after +
         "</worksheet>";
}

std::string inline_text(const std::string& reference, const std::string& text, const std::string& style = "") {
  return "<c r=\"" + reference + "\"" + (style.empty() ? "" : " s=\"" + style + "\"") + " t=\"inlineStr\"><is><t>" +
         text + "</t></is></c>";
}

std::string workbook_with(const std::string& properties) {
  return R"(<?xml version="1.0"?><workbook xmlns:r="r">)" + properties +
         R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

std::string shared_strings(const std::vector<std::string>& texts) {
  std::string out = R"(<?xml version="1.0"?><sst>)";
  for (const std::string& text : texts) out += "<si><t>" + text + "</t></si>";
  return out + "</sst>";
}

class WorkbookTest : public ::testing::Test {
 protected:
  std::string write(test::PackageParts parts, const std::string& name = "book.xlsx") {
    parts.try_emplace("xl/workbook.xml", kWorkbook);
    parts.try_emplace("xl/_rels/workbook.xml.rels", kWorkbookRels);
    parts.try_emplace("xl/styles.xml", kStyles);
    const std::string path = dir_ + "/" + name;
    test::write_package(path, parts);
    return path;
  }

  std::expected<WorkbookModel, ipc::EngineError> read(const test::PackageParts& parts) {
    auto package = open_package(write(parts));
    EXPECT_TRUE(package.has_value());
    if (!package) return std::unexpected(package.error());
    return read_xlsx(*package, spreadsheet_locale("en"));
  }

  // The layout text of the PDF, or the error's code.
  std::string convert(const std::string& path, const std::string& lang = "en") {
    PdfOutput output;
    auto converted = convert_xlsx(output, path, lang);
    if (!converted) return "error " + std::to_string(static_cast<int>(converted.error().code));
    pdf_ = path + ".pdf";
    EXPECT_TRUE(finish_output(output, pdf_).has_value());
    return test::command_output("pdftotext -layout '" + pdf_ + "' -");
  }

  int page_count() const {
    const std::string info = test::command_output("pdfinfo '" + pdf_ + "'");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  // The words of one page (1-based) of the last PDF.
  std::vector<std::string> words_of_page(int page) const {
    const std::string n = std::to_string(page);
    std::istringstream text(test::command_output("pdftotext -f " + n + " -l " + n + " '" + pdf_ + "' -"));
    std::vector<std::string> words;
    for (std::string word; text >> word;) words.push_back(word);
    return words;
  }

  // The words of the last PDF with their left and right edges, in
  // pdftotext's order.
  std::vector<std::tuple<double, double, std::string>> word_boxes() const {
    const std::string boxes = test::command_output("pdftotext -bbox '" + pdf_ + "' -");
    const std::regex word(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
    std::vector<std::tuple<double, double, std::string>> words;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
      words.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]), test::unescape_xml_attribute((*it)[3]));
    }
    return words;
  }

  bool page_has_word(int page, const std::string& word) const {
    const auto words = words_of_page(page);
    return std::find(words.begin(), words.end(), word) != words.end();
  }

  std::string dir_ = test::make_temp_dir();
  std::string pdf_;
};

TEST_F(WorkbookTest, ValuesFormatsAndStylesReachThePage) {
  const std::string path = write(
      {{"xl/sharedStrings.xml", shared_strings({"Item", "Price", "Paid on", "Widget &amp; bolt"})},
       {"xl/worksheets/sheet1.xml",
        sheet(
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
            R"(<row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" s="1"><v>1234.5</v></c><c r="C2" s="2"><v>45000</v></c>)"
            R"(<c r="D2" s="4"><v>0.125</v></c><c r="E2" t="b"><v> 1 </v></c><c r="F2" s="3"/></row>)"
            R"(<row r="3"><c t="inlineStr"><is><t>inline </t><r><t>rich</t></r></is></c><c t="str"><f>A1</f><v>cached</v></c></row>)",
            "", R"(<cols><col min="1" max="6" width="20"/></cols>)")}});
  const std::string text = convert(path);
  for (const char* expected : {"Item", "Price", "Paid on", "Widget & bolt", "1,234.50", "3/15/2023", "12.50%", "TRUE",
                               "inline rich", "cached"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // A number wider than its cell shows "#" marks; text is cut at the cell.
  const std::string narrow = convert(
      write({{"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" s="1"><v>123456789</v></c>)"
                                                R"(<c r="B1" t="inlineStr"><is><t>a long label cut here</t></is></c>)"
                                                R"(<c r="C1"><v>1</v></c></row>)")}},
            "narrow.xlsx"));
  EXPECT_NE(narrow.find("####"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("123"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("cut here"), std::string::npos) << narrow;
  // The formula itself is never shown.
  EXPECT_EQ(text.find("A1"), std::string::npos);
  // French separators and date pattern.
  const std::string french = convert(path, "fr");
  EXPECT_NE(french.find("234,50"), std::string::npos) << french;
  EXPECT_NE(french.find("15/03/2023"), std::string::npos) << french;
}

TEST_F(WorkbookTest, CellTextNoProvidedFontShowsKeepsItsCharacters) {
  // Thai: drawn with an installed face where there is one, kept in the text
  // layer either way.
  const std::string thai = "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2";
  const std::string text =
      convert(write({{"xl/worksheets/sheet1.xml",
                      sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + thai + R"(</t></is></c></row>)", "",
                            R"(<cols><col min="1" max="1" width="30"/></cols>)")}}));
  EXPECT_NE(text.find(thai), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

TEST_F(WorkbookTest, ModelKeepsStylesWidthsAndPaging) {
  const auto workbook =
      read({{"xl/worksheets/sheet1.xml",
             sheet(R"(<row r="1" ht="30"><c r="B1"><v>1</v></c><c r="GS1"><v>2</v></c><c r="XFD1"><v>3</v></c>)"
                   R"(<c r="XFE1"><v>4</v></c><c r="B1"><v>5</v></c></row>)"
                   R"(<row r="2"><c r="A2" s="3"/></row><row r="3"><c r="A3"><v></v></c></row>)",
                   R"(<pageSetup orientation="landscape"/><printOptions gridLines="1"/>)",
                   R"(<sheetFormatPr baseColWidth="10"/><cols><col min="2" max="16384" width="10"/>)"
                   R"(<col min="3" max="3" width="5" hidden="1"/></cols>)")}});
  ASSERT_TRUE(workbook.has_value());
  ASSERT_EQ(workbook->sheets.size(), 1u);
  const SheetModel& model = workbook->sheets[0];
  EXPECT_EQ(model.name, "Data");
  EXPECT_FLOAT_EQ(model.default_column_width, 58.5F);
  ASSERT_EQ(model.column_widths.size(), kMaxSheetColumns);
  EXPECT_FLOAT_EQ(model.column_widths[1], 56.25F);
  EXPECT_FLOAT_EQ(model.column_widths[2], 0.01F);
  // Row 3 has only an empty unstyled cell: dropped; row 2 holds a bordered cell.
  ASSERT_EQ(model.rows.size(), 2u);
  // Cells by column, the later of two in one column winning; XFD is the
  // last column a sheet can have.
  ASSERT_EQ(model.rows[0].size(), 3u);
  EXPECT_EQ(model.rows[0][0].text, "5");
  EXPECT_EQ(model.rows[0][1].column, 200u);
  EXPECT_EQ(model.rows[0][2].column, 16'383u);
  EXPECT_EQ(model.row_heights[0], 30.0F);
  EXPECT_EQ(model.orientation, 1);
  EXPECT_TRUE(model.print_gridlines);
  ASSERT_EQ(workbook->styles.size(), 7u);
  EXPECT_EQ(workbook->styles[1].number_format, "#,##0.00");
  ASSERT_TRUE(workbook->styles[3].fill.has_value());
  EXPECT_EQ(*workbook->styles[3].fill, (Rgb{1, 1, 0}));
  EXPECT_TRUE(workbook->styles[3].borders[0].has_value());
  EXPECT_FALSE(workbook->styles[3].borders[1].has_value());
  EXPECT_FALSE(workbook->styles[0].fill.has_value());  // gray125 is not a colour
}

// A merge below a run of 40 missing rows moves up with its rows: the gap is
// shown as 30 empty rows, and the merged area still starts on its own row.
TEST_F(WorkbookTest, MergeBelowCompressedGapMovesWithItsRows) {
  const auto workbook = read(
      {{"xl/sharedStrings.xml", shared_strings({"Top", "Merged title", "Below"})},
       {"xl/worksheets/sheet1.xml",
        sheet(R"(<row r="2"><c r="A2" t="s"><v>0</v></c></row>)"
              R"(<row r="43"><c r="A43" t="s"><v>1</v></c></row><row r="44"><c r="B44" t="s"><v>2</v></c></row>)",
              R"(<mergeCells><mergeCell ref="A43:C44"/><mergeCell ref="E3:D1"/><mergeCell ref="F9"/></mergeCells>)")}});
  ASSERT_TRUE(workbook.has_value());
  const SheetModel& model = workbook->sheets[0];
  // Row 1 empty, row 2, then 30 of the 40 missing rows, then rows 43 and 44.
  ASSERT_EQ(model.rows.size(), 34u);
  EXPECT_EQ(model.rows[32][0].text, "Merged title");
  ASSERT_EQ(model.merges.size(), 2u);
  EXPECT_EQ(model.merges[0].first_row, 32u);
  EXPECT_EQ(model.merges[0].last_row, 33u);
  EXPECT_EQ(model.merges[0].last_col, 2u);
  // Reversed references are kept as written; a single cell is no merge.
  EXPECT_EQ(model.merges[1].first_row, 2u);
  EXPECT_EQ(model.merges[1].last_row, 0u);

  // Drawn: the merged text once, and "Below" (inside the area) not at all.
  const std::string text = convert(
      write({{"xl/sharedStrings.xml", shared_strings({"Top", "Merged title", "Below"})},
             {"xl/worksheets/sheet1.xml",
              sheet(R"(<row r="2"><c r="A2" t="s"><v>0</v></c></row>)"
                    R"(<row r="43"><c r="A43" t="s"><v>1</v></c></row><row r="44"><c r="B44" t="s"><v>2</v></c></row>)",
                    R"(<mergeCells><mergeCell ref="A43:C44"/></mergeCells>)")}},
            "merged.xlsx"));
  EXPECT_NE(text.find("Merged title"), std::string::npos) << text;
  EXPECT_EQ(text.find("Below"), std::string::npos) << text;
}

TEST_F(WorkbookTest, SheetListFallbacksAndErrors) {
  // Only sheet hidden: the candidate paths are tried, and the part is found as Sheet1.
  const auto hidden = read(
      {{"xl/workbook.xml", R"(<workbook><sheets><sheet name="H" state="hidden" r:id="rId1"/></sheets></workbook>)"},
       {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1"><v>5</v></c></row>)")}});
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->sheets[0].name, "Sheet1");
  // No part of the list exists.
  const auto none = read({{"xl/worksheets/other.xml", sheet("")}});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, ipc::ErrorCode::corrupted);
  // An empty sheet gives one blank page.
  convert(write({{"xl/worksheets/sheet1.xml", sheet("")}}, "empty.xlsx"));
  EXPECT_NE(test::command_output("pdfinfo '" + pdf_ + "'").find("Pages:           1"), std::string::npos);
}

// The cell-text budget holds for the whole workbook: two sheets that each
// stay under it but together pass it are refused.
TEST_F(WorkbookTest, SharedStringBudgetIsWorkbookWide) {
  std::string big;
  for (int i = 0; i < 32'000; ++i) big += "\xF0\x9F\x98\x80";  // 128,000 bytes
  std::string rows;
  for (int r = 1; r <= 820; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  const char* const two_sheets =
      R"(<workbook><sheets><sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/></sheets></workbook>)";
  const char* const two_rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
                               R"(<Relationship Id="rId2" Target="worksheets/sheet2.xml"/></Relationships>)";
  const auto one = read({{"xl/sharedStrings.xml", shared_strings({big})}, {"xl/worksheets/sheet1.xml", sheet(rows)}});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->sheets[0].rows[0][0].text.size(), big.size());
  const auto both = read({{"xl/workbook.xml", two_sheets},
                          {"xl/_rels/workbook.xml.rels", two_rels},
                          {"xl/sharedStrings.xml", shared_strings({big})},
                          {"xl/worksheets/sheet1.xml", sheet(rows)},
                          {"xl/worksheets/sheet2.xml", sheet(rows)}});
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().code, ipc::ErrorCode::too_large);
  EXPECT_EQ(both.error().detail, kLabelSheet);
}

// A chart of the sheet's drawing follows the grid, on a new page when the
// rest of the page is too short for it.
TEST_F(WorkbookTest, ChartFollowsTheGrid) {
  const std::string chart =
      R"x(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Harvest</a:t></a:r>)x"
      R"x(</a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:tx><c:strRef>)x"
      R"x(<c:strCache><c:pt idx="0"><c:v>Tonnes</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache>)x"
      R"x(<c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="1"><c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat>)x"
      R"x(<c:val><c:numRef><c:numCache><c:pt idx="0"><c:v>30</c:v></c:pt><c:pt idx="1"><c:v>45</c:v></c:pt>)x"
      R"x(</c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)x";
  std::string rows;
  for (int r = 1; r <= 45; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  convert(write({{"xl/worksheets/sheet1.xml", sheet(rows, R"(<drawing r:id="rId1"/>)")},
                 {"xl/worksheets/_rels/sheet1.xml.rels",
                  R"(<Relationships><Relationship Id="rId1" Target="../drawings/drawing1.xml"/></Relationships>)"},
                 {"xl/drawings/drawing1.xml", "<wsDr/>"},
                 {"xl/drawings/_rels/drawing1.xml.rels",
                  R"(<Relationships><Relationship Id="rId1" Target="../charts/chart1.xml"/></Relationships>)"},
                 {"xl/charts/chart1.xml", chart}}));
  EXPECT_NE(test::command_output("pdfinfo '" + pdf_ + "'").find("Pages:           2"), std::string::npos);
  const std::string first = test::command_output("pdftotext -f 1 -l 1 '" + pdf_ + "' -");
  const std::string second = test::command_output("pdftotext -f 2 -l 2 '" + pdf_ + "' -");
  EXPECT_NE(first.find("45"), std::string::npos) << first;
  EXPECT_EQ(first.find("Harvest"), std::string::npos) << first;
  for (const char* expected : {"Harvest", "North", "South", "Tonnes"}) {
    EXPECT_NE(second.find(expected), std::string::npos) << expected << "\n" << second;
  }
}

// Workbooks in the 1904 date system show their dates as written.
TEST_F(WorkbookTest, DateSystemOfTheWorkbook) {
  const std::pair<const char*, const char*> cases[] = {{R"(<workbookPr date1904="1"/>)", "9/15/2011"},
                                                       {R"(<workbookPr date1904="true"/>)", "9/15/2011"},
                                                       {R"(<workbookPr date1904="0"/>)", "9/14/2007"},
                                                       {"", "9/14/2007"}};
  for (const auto& [properties, expected] : cases) {
    const std::string text =
        convert(write({{"xl/workbook.xml", workbook_with(properties)},
                       {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" s="2"><v>39339</v></c></row>)", "",
                                                          R"(<cols><col min="1" max="1" width="20"/></cols>)")}},
                      "dates.xlsx"));
    EXPECT_NE(text.find(expected), std::string::npos) << properties << "\n" << text;
  }
}

// Every part of a workbook may be written in UTF-16, as XML allows (phone
// apps write them so): the sheet reads as its UTF-8 form does.
TEST_F(WorkbookTest, PartsInUtf16ReadAsInUtf8) {
  const test::PackageParts parts = {
      {"xl/worksheets/sheet1.xml",
       sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>1234.5</v></c></row>)")},
      {"xl/sharedStrings.xml", shared_strings({"Données"})}};
  const std::string plain = convert(write(parts));
  ASSERT_NE(plain.find("Données"), std::string::npos) << plain;
  ASSERT_NE(plain.find("1,234.50"), std::string::npos) << plain;
  test::PackageParts wide = parts;
  wide.emplace("xl/workbook.xml", kWorkbook);
  wide.emplace("xl/_rels/workbook.xml.rels", kWorkbookRels);
  wide.emplace("xl/styles.xml", kStyles);
  for (auto& [name, text] : wide) text = test::utf16_bytes(text, name != "xl/styles.xml");
  EXPECT_EQ(convert(write(wide, "wide.xlsx")), plain);
}

// Arabic text in a cell reads from right to left: it starts at the cell's
// right edge, its digits read left to right and its year range shows its
// years right to left; a cell whose reading order is right to left does the
// same with English text.
TEST_F(WorkbookTest, RightToLeftCellsStartAtTheirRightEdge) {
  const std::string styles = std::string(kStyles).replace(
      std::string(kStyles).find("</x:cellXfs>"), 0, R"(<x:xf numFmtId="0"><x:alignment readingOrder="2"/></x:xf>)");
  const std::string arabic = "\u0627\u0644\u0639\u0627\u0645 2024-2025";
  // Row 2 holds left-to-right text in the same columns, at their left edges.
  convert(write({{"xl/styles.xml", styles},
                 {"xl/worksheets/sheet1.xml",
                  sheet("<row r=\"1\">" + inline_text("A1", arabic) + inline_text("B1", "Turned end", "7") +
                            "</row><row r=\"2\">" + inline_text("A2", "Plain") + inline_text("B2", "Other") + "</row>",
                        "", R"(<cols><col min="1" max="2" width="40"/></cols>)")}}));
  const std::string boxes = test::command_output("pdftotext -bbox '" + pdf_ + "' -");
  std::map<std::string, std::pair<double, double>> at;
  for (const auto& [left, right, text] : word_boxes()) at[text] = {left, right};
  for (const char* text : {"2024", "2025", "Turned", "end", "Plain", "Other"}) ASSERT_TRUE(at.contains(text)) << text;
  EXPECT_LT(at["2025"].first, at["2024"].first) << boxes;
  EXPECT_EQ(boxes.find("5202"), std::string::npos) << boxes;
  double arabic_right = 0;
  for (const auto& [text, box] : at) {
    if (text.find("\xD8") != std::string::npos || text.find("\xD9") != std::string::npos) {
      arabic_right = std::max(arabic_right, box.second);
    }
  }
  // Both right-to-left cells end far right of where their column's
  // left-to-right text starts: at their column's right edge.
  EXPECT_GT(arabic_right, at["Plain"].first + 100) << boxes;
  EXPECT_GT(at["Turned"].first, at["Other"].first + 100) << boxes;
  EXPECT_LT(at["Turned"].first, at["end"].first) << boxes;
}

// Hebrew in a face without Hebrew letters (Calibri's stand-in) takes them
// from another face: the colon and brackets between them still stand where
// the line reads them, as LibreOffice prints it. An explicit left
// alignment keeps the line at the cell's left edge.
TEST_F(WorkbookTest, RightToLeftPunctuationFromAnotherFace) {
  const std::string price = "מחיר: 99.90 ₪ (כולל 17% מע״מ)";
  const std::string styles = std::string(kStyles).replace(
      std::string(kStyles).find("</x:cellXfs>"), 0, R"(<x:xf numFmtId="0"><x:alignment horizontal="left"/></x:xf>)");
  convert(write({{"xl/styles.xml", styles},
                 {"xl/worksheets/sheet1.xml",
                  sheet("<row r=\"1\">" + inline_text("A1", price) + "</row><row r=\"2\">" +
                            inline_text("A2", price, "7") + "</row><row r=\"3\">" + inline_text("A3", "(x)") + "</row>",
                        "", R"(<cols><col min="1" max="1" width="50"/></cols>)")}}));
  // Left to right as drawn, with the spaces MuPDF reads between the words.
  const std::string shown = ")מ״עמ 17% ללוכ( ₪99.90 :ריחמ";
  const std::vector<std::string> lines = test::drawn_lines(pdf_);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], shown);
  EXPECT_EQ(lines[1], shown);
  // General alignment sets the line at the right edge, left alignment at the
  // left: the second line starts where "(x)" does.
  std::vector<double> starts;
  for (const auto& [left, right, text] : word_boxes()) {
    if (text.starts_with(")") || text.starts_with("(x")) starts.push_back(left);
  }
  ASSERT_EQ(starts.size(), 3U);
  EXPECT_GT(starts[0], starts[2] + 100);
  EXPECT_NEAR(starts[1], starts[2], 1);
}

// What a cell's format says besides its digits reaches the page: the
// colour of its section over the font's (by sign, by condition, by name or
// palette number), the text section of text cells, the character a section
// repeats across the column, the language a locale tag names, a condition
// written with a bare '>', and a negative span of time, as LibreOffice
// prints them.
TEST_F(WorkbookTest, FormatsDrawTheirColoursFillsAndTextSections) {
  const char* const codes[] = {"#,##0.00;[Red]#,##0.00",
                               "[Blue]0",
                               "[Color10]0",
                               "&quot;Item: &quot;@",
                               ";;;",
                               "_($* #,##0.00_)",
                               "0*-",
                               "[>1000]#,##0,&quot;K&quot;;0",
                               "[$-40C]d mmmm yyyy",
                               "[h]:mm"};
  std::string formats;
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    formats += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + codes[i] + "\"/>";
  }
  // Styles 1 to 10 are the codes in turn; 11 is style 2 in a green font, 12
  // the green font alone, 13 the built-in currency with red negatives.
  std::string xfs = "<xf/>";
  for (std::size_t i = 0; i < std::size(codes); ++i) xfs += "<xf numFmtId=\"" + std::to_string(164 + i) + "\"/>";
  xfs += R"(<xf numFmtId="165" fontId="1"/><xf numFmtId="0" fontId="1"/><xf numFmtId="8"/>)";
  const std::string styles = "<styleSheet><numFmts>" + formats +
                             R"(</numFmts><fonts><font><sz val="11"/><name val="Calibri"/></font><font><sz val="11"/>)"
                             R"(<color rgb="FF00B050"/><name val="Calibri"/></font></fonts><cellXfs>)" +
                             xfs + "</cellXfs></styleSheet>";
  const auto number = [](const char* ref, const char* style, const char* value) {
    return std::string("<c r=\"") + ref + "\" s=\"" + style + "\"><v>" + value + "</v></c>";
  };
  const std::string rows =
      "<row r=\"1\">" + number("A1", "1", "-1234.5") + number("B1", "1", "1234.5") + "</row><row r=\"2\">" +
      number("A2", "2", "5") + number("B2", "11", "6") + number("C2", "12", "7") + "</row><row r=\"3\">" +
      number("A3", "3", "8") + number("B3", "13", "-1500.5") + "</row><row r=\"4\">" + inline_text("A4", "Bolt", "4") +
      inline_text("B4", "secret", "5") + number("C4", "5", "42") + "</row><row r=\"5\">" + number("A5", "6", "99.5") +
      number("B5", "7", "5") + "</row><row r=\"6\">" + number("A6", "8", "1500") + number("B6", "9", "45356") +
      number("C6", "10", "-1.3") + "</row>";
  const std::string text = convert(
      write({{"xl/styles.xml", styles},
             {"xl/worksheets/sheet1.xml", sheet(rows, "", R"(<cols><col min="1" max="3" width="20"/></cols>)")}}));
  for (const char* shown : {"Item: Bolt", "2K", "5 mars 2024", "-31:12"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  for (const char* hidden : {"secret", "42", "1500", "March", "-31:48"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\n" << text;
  }
  std::string drawn;
  for (const std::string& line : test::drawn_lines(pdf_)) drawn += line + "\n";
  for (const char* coloured : {"{#ff0000:1,234.50}", "\n1,234.50\n", "{#0000ff:5}", "{#0000ff:6}", "{#00b050:7}",
                               "{#008000:8}", "{#ff0000:($1,500.50)}"}) {
    EXPECT_NE(drawn.find(coloured), std::string::npos) << coloured << "\n" << drawn;
  }
  // Column A runs from 50.4 to 159.15, B on to 267.9: the accounting
  // format's "$" stands at the left edge and its amount at the right, and
  // the dashes fill what "5" leaves of its cell.
  std::map<std::string, std::pair<double, double>> at;
  for (const auto& [left, right, word] : word_boxes()) at[word.substr(0, 3)] = {left, right};
  ASSERT_TRUE(at.contains("$") && at.contains("99.") && at.contains("5--")) << text;
  EXPECT_LT(at["$"].first, 50.4 + 8);
  EXPECT_GT(at["99."].second, 159.15 - 10);
  EXPECT_GT(at["5--"].second, 267.9 - 10);
  EXPECT_LE(at["5--"].second, 267.9);
}

// Huge values under date and time formats show "#" marks, the same on every
// run; under General they show their digits.
TEST_F(WorkbookTest, ValuesBeyondTheCalendarShowMarks) {
  const std::string path = write({{"xl/worksheets/sheet1.xml",
                                   sheet(R"(<row r="1"><c r="A1" s="2"><v>1e300</v></c><c r="B1" s="5"><v>1e70</v></c>)"
                                         R"(<c r="C1"><v>1e300</v></c></row>)",
                                         "", R"(<cols><col min="1" max="2" width="30"/></cols>)")}});
  const std::string text = convert(path);
  EXPECT_EQ(convert(path), text);
  std::smatch marks;
  ASSERT_TRUE(std::regex_search(text, marks, std::regex(R"(^\s*(#+)\s+(#+)\s+1E\+300\s*$)"))) << text;
  // Marks fill the wide cells, as for any number too wide.
  EXPECT_GT(marks[1].length(), 20) << text;
  EXPECT_GT(marks[2].length(), 20) << text;
}

// Every column is printed: past the 200th, up to XFD, on further pages; the
// blank pages between are left out.
TEST_F(WorkbookTest, EveryColumnIsPrinted) {
  convert(write({{"xl/worksheets/sheet1.xml",
                  sheet("<row r=\"1\">" + inline_text("A1", "first") + inline_text("GS1", "twohundredfirst") +
                        inline_text("XFD1", "lastcolumn") + "</row>")}}));
  ASSERT_EQ(page_count(), 3);
  EXPECT_TRUE(page_has_word(1, "first"));
  EXPECT_TRUE(page_has_word(2, "twohundredfirst"));
  EXPECT_TRUE(page_has_word(3, "lastcolumn"));
}

// A sheet too wide for half size goes on across pages: down the rows of the
// first columns, then over to the next; the type stays at half size.
TEST_F(WorkbookTest, WideSheetsGoDownThenOver) {
  std::string rows;
  for (int r = 1; r <= 100; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\" ht=\"15\">";
    for (int c = 0; c < 60; ++c) rows += "<c><v>" + std::to_string(r * 100 + c) + "</v></c>";
    rows += "</row>";
  }
  convert(write({{"xl/worksheets/sheet1.xml", sheet(rows)}}));
  // 60 columns of 48 points at half size: 30 a page; 64 rows of 7.5 points.
  ASSERT_EQ(page_count(), 4);
  const std::vector<std::pair<int, std::vector<const char*>>> pages = {
      {1, {"100", "129", "6429"}}, {2, {"6500", "10029"}}, {3, {"130", "159", "6459"}}, {4, {"6530", "10059"}}};
  for (const auto& [page, words] : pages) {
    for (const char* word : words) EXPECT_TRUE(page_has_word(page, word)) << word << " on page " << page;
  }
  EXPECT_FALSE(page_has_word(1, "130"));
  EXPECT_FALSE(page_has_word(1, "6500"));
  // Type at half of 11 points: the glyph boxes are about 5.5 points high.
  const std::string boxes = test::command_output("pdftotext -bbox -f 1 -l 1 '" + pdf_ + "' -");
  std::smatch word;
  ASSERT_TRUE(std::regex_search(boxes, word, std::regex(R"re(yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">100<)re")))
      << boxes.substr(0, 2000);
  EXPECT_GT(std::stod(word[2]) - std::stod(word[1]), 5.0);
}

// A text running on from the last used column shows whole.
TEST_F(WorkbookTest, LongTextInTheLastColumnShowsWhole) {
  for (const char* style : {"", "6"}) {
    const std::string text = convert(
        write({{"xl/worksheets/sheet1.xml",
                sheet("<row r=\"1\">" + inline_text("A1", "Good fences make good neighbours", style) + "</row>")}}));
    EXPECT_NE(text.find("Good fences make good neighbours"), std::string::npos) << "style " << style << "\n" << text;
  }
}

// A General number too wide for its column loses decimals, then takes the
// exponent form; other formats show "#" marks.
TEST_F(WorkbookTest, GeneralNumbersShortenToFit) {
  const std::string text =
      convert(write({{"xl/worksheets/sheet1.xml",
                      sheet(R"(<row r="1"><c r="A1"><v>3.14159265358979</v></c><c r="B1"><v>123456789012345</v></c>)"
                            R"(<c r="C1"><v>-0.000123456789</v></c><c r="D1" s="1"><v>123456789</v></c></row>)",
                            "", R"(<cols><col min="1" max="4" width="7"/></cols>)")}}));
  std::smatch cells;
  ASSERT_TRUE(std::regex_search(
      text, cells, std::regex(R"(^\s*(3\.14\d*)\s+(1(\.\d+)?E\+14)\s+(-0\.000\d+|-1(\.\d+)?E-04)\s+(#+)\s*$)")))
      << text;
  EXPECT_LT(cells[1].length(), 12) << text;  // "3.1415926536" does not fit
}

// Numbers keep the cell's padding free on both sides, so that neighbours in
// default-width columns never run together; General ones drop digits to fit.
TEST_F(WorkbookTest, NumbersLeaveTheirCellsPaddingFree) {
  convert(write({{"xl/worksheets/sheet1.xml",
                  sheet(R"(<row r="1"><c r="A1"><v>0.411636301022</v></c><c r="B1"><v>0.708073418273</v></c>)"
                        R"(<c r="C1"><v>123456.789012</v></c><c r="D1" s="1"><v>1234.5</v></c></row>)")}}));
  const std::string boxes = test::command_output("pdftotext -bbox '" + pdf_ + "' -");
  const auto words = word_boxes();
  ASSERT_EQ(words.size(), 4U) << boxes;
  EXPECT_EQ(std::get<2>(words[0]).rfind("0.41", 0), 0U) << boxes;
  EXPECT_EQ(std::get<2>(words[1]).rfind("0.7", 0), 0U) << boxes;
  EXPECT_EQ(std::get<2>(words[3]), "1,234.50") << boxes;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    EXPECT_GT(std::get<0>(words[i + 1]) - std::get<1>(words[i]), 3.0) << std::get<2>(words[i]);
  }
}

// Hidden rows and columns are not printed: marked "1" or "true", a column
// also without a width.
TEST_F(WorkbookTest, HiddenRowsAndColumnsAreLeftOut) {
  const std::string path = write(
      {{"xl/worksheets/sheet1.xml",
        sheet("<row r=\"1\">" + inline_text("A1", "row1") + inline_text("B1", "hiddencolumnb") +
                  R"(<c r="C1"><v>123456789</v></c>)" + inline_text("D1", "columnd") + "</row>" +
                  R"(<row r="2" hidden="1">)" + inline_text("A2", "hiddenone") + "</row>" +
                  R"(<row r="3" hidden="true" ht="20">)" + inline_text("A3", "hiddentrue") + "</row>" +
                  "<row r=\"4\">" + inline_text("A4", "row4") + "</row>",
              "", R"(<cols><col min="2" max="2" hidden="1"/><col min="3" max="3" width="2" hidden="true"/></cols>)")}});
  const std::string text = convert(path);
  for (const char* shown : {"row1", "columnd", "row4"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  for (const char* hidden : {"hidden", "#", "123"}) EXPECT_EQ(text.find(hidden), std::string::npos) << text;
  const auto workbook =
      read({{"xl/worksheets/sheet1.xml", sheet(R"(<row r="1" hidden="true"><c><v>1</v></c></row>)", "",
                                               R"(<cols><col min="2" max="2" hidden="1"/></cols>)")}});
  ASSERT_TRUE(workbook.has_value());
  EXPECT_EQ(workbook->sheets[0].row_heights[0], 0.0F);
  EXPECT_EQ(workbook->sheets[0].column_widths[1], kHiddenColumnWidth);
}

// Date cells written as ISO text (type "d") show as dates in their cell's
// format, right-aligned as numbers are; text that is no date stays as
// written. Charts that read such cells see their day serials.
TEST_F(WorkbookTest, IsoDateCellsShowAsDates) {
  const test::PackageParts parts = {
      {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" s="2" t="d"><v>2021-12-01</v></c></row>)"
                                         R"(<row r="2"><c r="A2" t="d"><v>2021-12-01T13:45:10</v></c></row>)"
                                         R"(<row r="3"><c r="A3" s="5" t="d"><v>13:45:00</v></c></row>)"
                                         R"(<row r="4"><c r="A4" t="d"><v>someday</v></c></row>)",
                                         "", R"(<cols><col min="1" max="1" width="20"/></cols>)")}};
  const auto workbook = read(parts);
  ASSERT_TRUE(workbook.has_value());
  const auto& rows = workbook->sheets[0].rows;
  ASSERT_EQ(rows.size(), 4U);
  const std::pair<const char*, bool> expected[] = {
      {"12/1/2021", true}, {"12/1/2021 13:45", true}, {"13:45", true}, {"someday", false}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r][0].text, expected[r].first);
    EXPECT_EQ(rows[r][0].is_number, expected[r].second) << expected[r].first;
  }
  const std::string text = convert(write(parts));
  for (const auto& [shown, number] : expected) EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;

  auto package = open_package(write(parts, "cells.xlsx"));
  ASSERT_TRUE(package.has_value());
  const auto cells = read_workbook_cells(*package, {"Data!$A$1:$A$2"}, spreadsheet_locale("en"));
  ASSERT_EQ(cells[0].size(), 2U);
  EXPECT_EQ(cells[0][0].number, 44531);
  EXPECT_EQ(cells[0][0].text, "12/1/2021");
  EXPECT_NEAR(cells[0][1].number, 44531 + 49510.0 / 86400, 1e-9);
}

// Cell text keeps what XML cannot hold as "_xHHHH_", in shared strings,
// inline strings and cached formula strings alike; "_x005F_" keeps a
// following escape as written. Control characters other than the line feed
// show nothing.
TEST_F(WorkbookTest, EscapedCharactersAreDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC_x000D_", "ABC"},
      {"Tab_x0009_here", "Tabhere"},
      {"Line_x000D__x000A_feed", "Line\nfeed"},
      {"Lit_x005F_x000D_", "Lit_x000D_"},
      {"_x005f_", "_"},
      {"caf_x00E9_ and caf_x00e9_", "caf\u00e9 and caf\u00e9"},
      {"_xD83D__xDE00_", "\U0001F600"},
      {"lone _xD83D_ and _xDE00_", "lone \uFFFD and \uFFFD"},
      {"x_x0000_y", "xy"},
      {"_x41_ _x004G_ _x0041 _X0041_ x0041_", "_x41_ _x004G_ _x0041 _X0041_ x0041_"},
  };
  std::vector<std::string> texts;
  std::string cells;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    texts.emplace_back(cases[i].first);
    cells += "<row><c t=\"s\"><v>" + std::to_string(i) + "</v></c>" +
             inline_text("B" + std::to_string(i + 1), cases[i].first) + "<c t=\"str\"><f>A1</f><v>" + cases[i].first +
             "</v></c></row>";
  }
  const auto workbook =
      read({{"xl/sharedStrings.xml", shared_strings(texts)}, {"xl/worksheets/sheet1.xml", sheet(cells)}});
  ASSERT_TRUE(workbook.has_value());
  const auto& rows = workbook->sheets[0].rows;
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 3u) << cases[r].first;
    for (const SheetCell& cell : rows[r]) EXPECT_EQ(cell.text, cases[r].second) << cases[r].first;
  }
}

// A number never wraps: in a narrow column with wrapping on it shows "#"
// marks within its cell as without wrapping, and leaves its neighbours be. A
// number in a text cell shows its General text.
TEST_F(WorkbookTest, NarrowWrappedNumbersShowMarks) {
  const std::string styles =
      std::string(kStyles).replace(std::string(kStyles).find("</x:cellXfs>"), 0,
                                   R"(<x:xf numFmtId="1"><x:alignment wrapText="1"/></x:xf><x:xf numFmtId="49"/>)");
  const auto parts = test::PackageParts{
      {"xl/styles.xml", styles},
      {"xl/worksheets/sheet1.xml",
       sheet(R"(<row r="1"><c r="A1" s="7"><v>123456789012</v></c>)" + inline_text("B1", "Neighbour") +
                 R"(<c r="C1" s="8"><v>2.2000000000000002</v></c></row>)",
             "",
             R"(<cols><col min="1" max="1" width="4"/><col min="2" max="2" width="12"/>)"
             R"(<col min="3" max="3" width="6"/></cols>)")}};
  const auto workbook = read(parts);
  ASSERT_TRUE(workbook.has_value());
  EXPECT_EQ(workbook->sheets[0].rows[0][2].text, "2.2");
  convert(write(parts));
  const std::string boxes = test::command_output("pdftotext -bbox '" + pdf_ + "' -");
  const auto words = word_boxes();
  ASSERT_EQ(words.size(), 3u) << boxes;
  EXPECT_EQ(std::get<2>(words[0]).find_first_not_of('#'), std::string::npos) << boxes;
  EXPECT_EQ(std::get<2>(words[1]), "Neighbour");
  EXPECT_EQ(std::get<2>(words[2]), "2.2");
  // Column A is 24.75 points wide from the margin at 50.4.
  EXPECT_LE(std::get<1>(words[0]), 50.4 + 24.75) << boxes;
  EXPECT_EQ(page_count(), 1);
}

// Areas laid over each other cost the rows they cover once each, not their
// cells: the whole width of six rows merged 10,000 times takes 60,000 rows of
// the conversion's budget and prints the first cell once. A workbook whose
// areas would take more than its budget is refused.
TEST_F(WorkbookTest, OverlappingMergesCostTheirRows) {
  const std::string path = test::overlapping_merges_workbook(dir_, "merged.xlsx", 1, 10'000);
  convert_budget().remaining_merged_rows = kMergedRows;
  const std::string text = convert(path);
  EXPECT_EQ(convert_budget().remaining_merged_rows, kMergedRows - 60'000);
  EXPECT_NE(text.find("Merged"), std::string::npos) << text;
  EXPECT_EQ(text.find("Covered"), std::string::npos) << text;
  convert_budget().remaining_merged_rows = 59'999;
  EXPECT_EQ(convert(path), "error " + std::to_string(static_cast<int>(ipc::ErrorCode::too_large)));
  convert_budget().remaining_merged_rows = kMergedRows;
}

TEST_F(WorkbookTest, CorpusWorkbooksConvert) {
  const std::pair<const char*, const char*> books[] = {{"readxl-datasets.xlsx", "setosa"},
                                                       {"readxl-deaths.xlsx", "1/8/1947"}};
  for (const auto& [name, expected] : books) {
    const std::string source = kavro::test::corpus_office() + "/" + name;
    if (!std::ifstream(source)) GTEST_SKIP() << "no corpus";
    // Copied first: the PDF is written beside its source.
    const std::string copy = dir_ + "/" + name;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string text = convert(copy);
    EXPECT_EQ(text.rfind("error", 0), std::string::npos) << name;
    EXPECT_NE(text.find(expected), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kavro::convert
