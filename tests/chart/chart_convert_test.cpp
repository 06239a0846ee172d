// A chart of a workbook written the way spreadsheet libraries write it (a
// default namespace, no c: prefix, dates as serial numbers), converted by the
// real converter and read back with poppler's tools.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../pptx/package_writer.h"
#include "convert/chart/chart_cells.h"
#include "convert/common/budget.h"
#include "convert/converters.h"
#include "convert/ooxml/package.h"
#include "convert/pdfout/page_builder.h"
#include "engine_harness.h"
#include "raster.h"

namespace kavro::convert {
namespace {

std::string points(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += R"(<pt idx=")" + std::to_string(i) + R"("><v>)" + values[i] + "</v></pt>";
  }
  return out;
}

std::string series(const std::string& name, const std::string& colour, const std::vector<std::string>& values) {
  return "<ser><tx><strRef><f>Data!B1</f><strCache>" + points({name}) +
         "</strCache></strRef></tx><spPr><a:solidFill><a:srgbClr val=\"" + colour +
         "\"/></a:solidFill></spPr><cat><numRef><f>Data!$A$2:$A$4</f><numCache><formatCode>General</formatCode>" +
         points({"37261.0", "37262.0", "37263.0"}) + "</numCache></numRef></cat><val><numRef><f>Data!$B$2:$B$4</f>" +
         "<numCache>" + points(values) + "</numCache></numRef></val></ser>";
}

std::string title(const std::string& text) {
  return "<title><tx><rich><a:bodyPr/><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></rich></tx></title>";
}

TEST(ChartConversion, WorkbookChartWithoutPrefixes) {
  const std::string chart =
      R"(<?xml version="1.0"?><chartSpace xmlns="http://schemas.openxmlformats.org/drawingml/2006/chart")"
      R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><chart>)" +
      title("Harvest") + R"(<plotArea><areaChart><grouping val="stacked"/>)" +
      series("Wheat", "FF0000", {"2.0", "2.0", "2.0"}) + series("Rye", "0000FF", {"3.0", "3.0", "3.0"}) +
      R"(<axId val="10"/><axId val="100"/></areaChart><dateAx><axId val="10"/>)" + title("Day") +
      R"(<numFmt formatCode="d-mmm-yy" sourceLinked="0"/></dateAx><valAx><axId val="100"/>)" + title("Tonnes") +
      "</valAx></plotArea></chart></chartSpace>";
  const std::string dir = test::make_temp_dir();
  const std::string book = dir + "/book.xlsx";
  test::write_package(
      book, {{"xl/workbook.xml",
              R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="s"/></sheets></workbook>)"},
             {"xl/_rels/workbook.xml.rels",
              R"(<Relationships><Relationship Id="s" Target="worksheets/sheet1.xml"/></Relationships>)"},
             {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData/><drawing r:id="d"/></worksheet>)"},
             {"xl/worksheets/_rels/sheet1.xml.rels",
              R"(<Relationships><Relationship Id="d" Target="../drawings/drawing1.xml"/></Relationships>)"},
             {"xl/drawings/drawing1.xml", "<wsDr/>"},
             {"xl/drawings/_rels/drawing1.xml.rels",
              R"(<Relationships><Relationship Id="c" Target="../charts/chart1.xml"/></Relationships>)"},
             {"xl/charts/chart1.xml", chart}});
  PdfOutput output;
  ASSERT_TRUE(convert_xlsx(output, book, "en").has_value());
  const std::string pdf = dir + "/book.pdf";
  ASSERT_TRUE(finish_output(output, pdf).has_value());

  const std::string text = test::command_output("pdftotext -layout '" + pdf + "' -");
  for (const char* shown : {"5-Jan-02", "6-Jan-02", "7-Jan-02", "Wheat", "Rye", "Day"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("3726"), std::string::npos) << text;
  const auto harvest = text.find("Harvest");
  ASSERT_NE(harvest, std::string::npos) << text;
  const std::string title_line = text.substr(harvest, text.find('\n', harvest) - harvest);
  EXPECT_EQ(title_line.find("Day"), std::string::npos) << title_line;
  EXPECT_EQ(title_line.find("Tonnes"), std::string::npos) << title_line;

  // The chart lies under the empty grid, across the page's middle: the rye
  // band sits on the wheat band, which stays in sight.
  const test::Raster raster = test::render_page(pdf, 1);
  std::vector<int> red;
  std::vector<int> blue;
  for (int y = 0; y < raster.height; ++y) {
    if (raster.is_reddish(300, y)) red.push_back(y);
    if (raster.is_bluish(300, y)) blue.push_back(y);
  }
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  EXPECT_LT(blue.back(), red.front());
  EXPECT_NEAR(static_cast<double>(blue.size()) / static_cast<double>(red.size()), 1.5, 0.1);
}

// A column chart whose part holds only references to its cells, with its
// values shown on the columns.
std::string referring_chart(const std::string& sheet) {
  return R"(<?xml version="1.0"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")"
         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:plotArea><c:barChart>)"
         R"(<c:barDir val="col"/><c:ser><c:tx><c:strRef><c:f>)" +
         sheet + "!$B$1</c:f></c:strRef></c:tx><c:dLbls><c:showVal val=\"1\"/></c:dLbls><c:cat><c:strRef><c:f>" +
         sheet + "!$A$2:$A$4</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>" + sheet +
         "!$B$2:$B$4</c:f></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
}

// The workbook parts of a sheet of fruit crates, the chart's data, named
// `sheet` and hidden or not, after an empty cover sheet.
test::PackageParts crates_workbook(const std::string& sheet, bool hidden) {
  const auto text = [](const std::string& ref, int index) {
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
  };
  const auto number = [](const std::string& ref, const std::string& v) {
    return "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
  };
  return {
      {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Cover" sheetId="2" r:id="c"/><sheet name=")" +
                              sheet + "\" sheetId=\"1\" r:id=\"s\"" + (hidden ? " state=\"hidden\"" : "") +
                              "/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="s" Target="worksheets/sheet1.xml"/><Relationship Id="c" Target="worksheets/sheet2.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       "<sst><si><t>Crates</t></si><si><t>Apples</t></si><si><r><t>Pe</t></r><r><t>ars</t></r></si><si><t>Plums</t>"
       "</si></sst>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\">" + text("B1", 0) + "</row><row r=\"2\">" +
                                       text("A2", 1) + number("B2", "120") + "</row><row r=\"3\">" + text("A3", 2) +
                                       number("B3", "80") + "</row><row r=\"4\">" + text("A4", 3) + number("B4", "45") +
                                       "</row></sheetData></worksheet>"},
      {"xl/worksheets/sheet2.xml", "<worksheet><sheetData/></worksheet>"},
  };
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Workbooks written by spreadsheet libraries keep no values in their charts:
// the cells they refer to are read, on a hidden sheet of the workbook itself
// or in the workbook embedded with a document's chart.
TEST(ChartConversion, ChartsWithoutCachedValuesReadTheirCells) {
  const std::string dir = test::make_temp_dir();
  // The spreadsheet: the chart on the cover sheet, its data on a hidden one.
  test::PackageParts book = crates_workbook("Q1 data", true);
  book["xl/worksheets/sheet2.xml"] = R"(<worksheet><sheetData/><drawing r:id="d"/></worksheet>)";
  book["xl/worksheets/_rels/sheet2.xml.rels"] =
      R"(<Relationships><Relationship Id="d" Target="../drawings/drawing1.xml"/></Relationships>)";
  book["xl/drawings/drawing1.xml"] = "<wsDr/>";
  book["xl/drawings/_rels/drawing1.xml.rels"] =
      R"(<Relationships><Relationship Id="c" Target="../charts/chart1.xml"/></Relationships>)";
  book["xl/charts/chart1.xml"] = referring_chart("'Q1 data'");
  test::write_package(dir + "/book.xlsx", book);
  {
    PdfOutput output;
    ASSERT_TRUE(convert_xlsx(output, dir + "/book.xlsx", "en").has_value());
    ASSERT_TRUE(finish_output(output, dir + "/book.pdf").has_value());
  }
  // The document: its chart's workbook embedded beside the chart.
  test::write_package(dir + "/embedded.xlsx", crates_workbook("Sheet1", false));
  const std::string drawing =
      R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="5080000" cy="3175000"/><a:graphic><a:graphicData><c:chart r:id="ch"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  test::write_package(
      dir + "/doc.docx",
      {{"_rels/.rels", R"(<Relationships><Relationship Id="r" Target="word/document.xml"/></Relationships>)"},
       {"word/document.xml", R"(<w:document xmlns:w="w" xmlns:wp="wp" xmlns:a="a" xmlns:c="c" xmlns:r="r"><w:body>)" +
                                 drawing + "</w:body></w:document>"},
       {"word/_rels/document.xml.rels",
        R"(<Relationships><Relationship Id="ch" Target="charts/chart1.xml"/></Relationships>)"},
       {"word/charts/chart1.xml", referring_chart("Sheet1")},
       {"word/charts/_rels/chart1.xml.rels",
        R"(<Relationships><Relationship Id="p" Target="../embeddings/Microsoft_Excel_Worksheet.xlsx"/></Relationships>)"},
       {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", read_file(dir + "/embedded.xlsx")}});
  {
    PdfOutput output;
    ASSERT_TRUE(convert_docx(output, dir + "/doc.docx").has_value());
    ASSERT_TRUE(finish_output(output, dir + "/doc.pdf").has_value());
  }
  // Lookups stop once half the package's byte budget is spent.
  {
    auto workbook = open_package(dir + "/embedded.xlsx");
    ASSERT_TRUE(workbook.has_value());
    const std::vector<std::string> references = {"Sheet1!$B$2:$B$3"};
    EXPECT_EQ(read_workbook_cells(*workbook, references, spreadsheet_locale("en"))[0].size(), 2U);
    convert_budget().remaining_zip_bytes = kPackageBytes / 2 - 1;
    EXPECT_TRUE(read_workbook_cells(*workbook, references, spreadsheet_locale("en"))[0].empty());
  }
  for (const char* pdf : {"/book.pdf", "/doc.pdf"}) {
    const std::string text = test::command_output("pdftotext -layout '" + dir + pdf + "' -");
    for (const char* shown : {"Apples", "Pears", "Plums", "Crates", "120", "80", "45", "125"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << pdf << ": " << shown << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace kavro::convert
