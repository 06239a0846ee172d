// A chart of a workbook written the way spreadsheet libraries write it (a
// default namespace, no c: prefix, dates as serial numbers), converted by the
// real converter and read back with poppler's tools.
#include <gtest/gtest.h>

#include "../pptx/package_writer.h"
#include "convert/converters.h"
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

}  // namespace
}  // namespace kavro::convert
