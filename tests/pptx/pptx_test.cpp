/*
 * Writes small decks to a temporary package and checks them at two levels: the slide model that
 * read_pptx returns, and the PDF that convert_pptx and finish_output produce. Model checks compare
 * boxes in points and colours as 0 to 1 channels; PDF checks run command line tools on the file or
 * sample rendered pixels. Several tests take sample_presentation() and insert a further shape at
 * the end of a slide's tree. The fixture's folder lasts for one test, and conversions within a
 * test share one output path, so each PDF has to be examined before the next is made.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "base/utf8.h"
#include "convert/chart/chart.h"
#include "convert/converters.h"
#include "convert/ooxml/package.h"
#include "convert/pptx/presentation_reader.h"
#include "corpus.h"
#include "drawn_text.h"
#include "page_pixels.h"
#include "pptx_fixture.h"
#include "utf16_text.h"

namespace kavro::convert {
namespace {

namespace fs = std::filesystem;

// Shortens the helper's name for this file. The command is a shell line, so callers put paths
// between single quotes.
std::string run(const std::string& command) { return test::command_output(command); }

// Picks the page count out of pdfinfo's text; std::stoi skips the blanks that follow the label,
// whose length is the 6 passed to substr.
int pages_of(const std::string& pdf) {
  std::istringstream info(run("pdfinfo '" + pdf + "'"));
  for (std::string line; std::getline(info, line);)
    if (line.starts_with("Pages:")) return std::stoi(line.substr(6));
  // Without a Pages line, as when pdfinfo cannot read the file, -1 makes the caller's comparison
  // fail instead of throwing.
  return -1;
}

// Gives each test a folder of its own and the two routes through the converter: read() stops at
// the slide model, convert() goes on to a finished PDF.
class PresentationTest : public ::testing::Test {
 protected:
  // The test's name is part of the folder's name, so tests running at the same time in separate
  // processes do not share files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pptx-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the path for convert() or open_package(). Calls with the default name all use the same
  // path, so a test that wants a second deck beside the first passes another name.
  std::string write(const test::PackageParts& parts, const std::string& name = "deck.pptx") {
    const std::string path = (dir_ / name).string();
    test::write_package(path, parts);
    return path;
  }

  // Uses EXPECT and not ASSERT because an ASSERT can only be used in a function that returns void.
  Presentation read(const test::PackageParts& parts) {
    auto package = open_package(write(parts));
    EXPECT_TRUE(package.has_value());
    auto presentation = read_pptx(*package);
    EXPECT_TRUE(presentation.has_value());
    // A refused deck comes back as an empty Presentation, which is why tests check the slides
    // before they index them.
    return presentation ? std::move(*presentation) : Presentation{};
  }

  // Works in two steps: convert_pptx fills the output object, and finish_output writes it to disk.
  // The target is out.pdf on each call, so a second conversion in a test takes the place of the
  // first.
  std::string convert(const std::string& source) {
    PdfOutput output;
    const auto converted = convert_pptx(output, source);
    EXPECT_TRUE(converted.has_value());
    const std::string pdf = (dir_ / "out.pdf").string();
    EXPECT_TRUE(finish_output(output, pdf).has_value());
    return pdf;
  }

  // Set in SetUp and removed with all its contents in TearDown, so no path below it may be used
  // after the test.
  fs::path dir_;
};

// Picks the shapes of one kind in slide order. The pointers refer to the slide's own shapes, so
// the Presentation must outlive the result.
template <typename T>
std::vector<const T*> shapes_of(const SlideModel& slide) {
  std::vector<const T*> out;
  for (const SlideShape& shape : slide.shapes)
    if (const auto* s = std::get_if<T>(&shape)) out.push_back(s);
  return out;
}

// Finds the first text shape with a run equal to the text. The match is on a whole run, not a part
// of it, and table cells are not searched.
const TextShape* shape_with_text(const SlideModel& slide, std::string_view text) {
  for (const TextShape* shape : shapes_of<TextShape>(slide))
    for (const SlideParagraph& p : shape->paragraphs)
      for (const TextRun& run : p.runs)
        if (run.text == text) return shape;
  // Null serves both ways: tests assert it is not null for text that must appear, and null for
  // text that must be left out.
  return nullptr;
}

// Channels run from 0 to 1. The tolerance of 0.002 is about half of one 8-bit step (1 / 255 is
// about 0.0039), so a colour that is one step off fails.
void expect_rgb(const Rgb& got, float r, float g, float b) {
  EXPECT_NEAR(got.r, r, 0.002);
  EXPECT_NEAR(got.g, g, 0.002);
  EXPECT_NEAR(got.b, b, 0.002);
}

// Checks the model alone, without drawing. For each inherited value the sample holds a rival value
// or leaves a gap at another level, so the numbers below show where the reader took it from.
TEST_F(PresentationTest, ReadsSlidesWithTheirMasterLayoutAndInheritedStyles) {
  const Presentation deck = read(test::sample_presentation());
  EXPECT_EQ(deck.slide_width, 960);
  EXPECT_EQ(deck.slide_height, 540);
  // An ASSERT, because the lines below index slides 0 and 1.
  ASSERT_EQ(deck.slides.size(), 2u);  // the hidden one is left out

  const SlideModel& first = deck.slides[0];
  ASSERT_TRUE(first.background);
  expect_rgb(*first.background, 1, 0xF2 / 255.0f, 0xCC / 255.0f);  // the master's
  ASSERT_TRUE(deck.slides[1].background);
  expect_rgb(*deck.slides[1].background, 0xDD / 255.0f, 0xEB / 255.0f, 0xF7 / 255.0f);  // its own

  // Master logo first; template placeholders (with their prompt text) left out.
  const auto* logo = std::get_if<TextShape>(&first.shapes.front());
  ASSERT_NE(logo, nullptr);
  ASSERT_TRUE(logo->fill_color);
  expect_rgb(*logo->fill_color, 0xC0 / 255.0f, 0, 0);
  EXPECT_EQ(shape_with_text(first, "Layout prompt"), nullptr);

  // The title has no box of its own: the layout's, its size, the master's
  // alignment and colour, and the layout's anchor.
  const TextShape* title = shape_with_text(first, "Quarterly Review");
  ASSERT_NE(title, nullptr);
  // The layout's box is xfrm(1, 0, 8, 1): x is 1 × 72 = 72, y is 0 and the width is 8 × 72 = 576.
  // The master's title box would have given y 72 and width 792.
  EXPECT_EQ(title->box.x, 72);
  EXPECT_EQ(title->box.y, 0);
  EXPECT_EQ(title->box.w, 576);
  EXPECT_EQ(title->anchor, 1);
  const SlideParagraph& heading = title->paragraphs.front();
  // Alignment 1 stands for the master's ctr; the size below is the layout's 36 and not the
  // master's 44.
  EXPECT_EQ(heading.alignment, 1);
  EXPECT_EQ(heading.runs.front().size, 36);
  expect_rgb(heading.runs.front().color, 0x44 / 255.0f, 0x72 / 255.0f, 0xC4 / 255.0f);

  const auto pictures = shapes_of<PictureShape>(first);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->image->width, 4u);
  // The picture's box starts 9 inches across: 9 × 72 = 648.
  EXPECT_EQ(pictures[0]->box.x, 648);

  const auto tables = shapes_of<SlideTable>(first);
  ASSERT_EQ(tables.size(), 1u);
  const SlideTable& table = *tables[0];
  // The frame's offset of 914400 by 4572000 EMU, divided by 12700, is 72 by 360 points.
  EXPECT_EQ(table.x, 72);
  EXPECT_EQ(table.y, 360);
  ASSERT_EQ(table.rows.size(), 2u);
  ASSERT_TRUE(table.border_color);
  expect_rgb(*table.border_color, 1, 1, 1);
  // Header: the accent itself, white bold text; first body row: a 0.4 tint;
  // a cell's own fill wins over the band.
  const SlideTableCell& header = table.rows[0].cells[0];
  expect_rgb(*header.fill_color, 0x44 / 255.0f, 0x72 / 255.0f, 0xC4 / 255.0f);
  expect_rgb(header.paragraphs[0].runs[0].color, 1, 1, 1);
  EXPECT_TRUE(header.paragraphs[0].runs[0].bold);
  // The tint moves each channel towards white, keeping 0.4 of its distance. For red, 0x44 is
  // 0.267, so 1 - 0.4 × 0.733 gives about 0.707.
  const float accent_r = 0x44 / 255.0f;
  expect_rgb(*table.rows[1].cells[0].fill_color, 1 - 0.4f * (1 - accent_r), 1 - 0.4f * (1 - 0x72 / 255.0f),
             1 - 0.4f * (1 - 0xC4 / 255.0f));
  expect_rgb(*table.rows[1].cells[1].fill_color, 1, 1, 0);
  EXPECT_EQ(table.rows[1].cells[1].anchor, 1);
  EXPECT_FALSE(table.rows[1].cells[0].paragraphs[0].runs[0].bold);

  // A body placeholder the layout lacks takes the master's position and
  // bullets; the connector keeps its line geometry and no fill.
  const TextShape* body = shape_with_text(deck.slides[1], "First point");
  ASSERT_NE(body, nullptr);
  // The master's body box starts 2 inches down, which is 144 points.
  EXPECT_EQ(body->box.y, 144);
  EXPECT_EQ(body->paragraphs[0].bullet, "\u2022");
  // 342900 EMU divided by 12700 is 27 points; the indent is the same distance back, where the
  // bullet stands.
  EXPECT_EQ(body->paragraphs[0].margin_left, 27);
  EXPECT_EQ(body->paragraphs[0].indent, -27);
  EXPECT_EQ(body->paragraphs[0].runs[0].size, 20);
  const auto charts = shapes_of<ChartShape>(deck.slides[1]);
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0]->chart->title, "Revenue by year");
  // 6400800 EMU is 504 points, and the height of 3657600 EMU is 288.
  EXPECT_EQ(charts[0]->box.x, 504);
  EXPECT_EQ(charts[0]->box.h, 288);
  const auto connectors = shapes_of<TextShape>(deck.slides[1]);
  // The list also holds the logo and the body text. The connector is the last text shape on the
  // slide, since the chart after it is of another type.
  EXPECT_EQ(connectors.back()->geometry, "line");
  EXPECT_FALSE(connectors.back()->fill_color);
  ASSERT_TRUE(connectors.back()->line_color);
  // The line's colour is accent2, ED7D31, named by the connector's lnRef; the red channel is
  // enough to tell it from accent1, whose red is 0x44.
  EXPECT_NEAR(connectors.back()->line_color->r, 0xED / 255.0f, 0.002);
}

TEST_F(PresentationTest, ConvertsToPagesWithTextPicturesAndColours) {
  const std::string pdf = convert(write(test::sample_presentation()));
  const std::string info = run("pdfinfo '" + pdf + "'");
  // Three slides less the hidden one.
  EXPECT_EQ(pages_of(pdf), 2);
  EXPECT_NE(info.find("960 x 540 pts"), std::string::npos) << info;

  const std::string text = run("pdftotext -layout '" + pdf + "' -");
  // The words come from the title, the table, the body placeholder and the chart, so a kind of
  // shape that is not drawn shows up by name.
  for (const char* expected :
       {"Quarterly Review", "Region", "Sales", "North", "42", "First point", "Second point", "Revenue by year"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("Hidden slide"), std::string::npos);
  EXPECT_EQ(text.find("Layout prompt"), std::string::npos);

  const std::string images = run("pdfimages -list '" + pdf + "'");
  // pdfimages prints width and height in padded columns, so the blanks are part of the match; 4 by
  // 4 is the size of the sample's PNG.
  EXPECT_NE(images.find("     4     4  rgb"), std::string::npos) << images;

  // 10 pixels per inch: the slide is 133 × 75.
  const test::PagePixels page(pdf, 1, 10, dir_.string());
  // Samples are given in points from the top left, 3 points past the spot aimed at. The ellipse's
  // centre is at 7 × 72 = 504, which at 7.2 points a pixel falls exactly on the edge of pixel 70;
  // 507 lies inside that pixel.
  ASSERT_TRUE(page.valid());
  EXPECT_TRUE(test::near_color(page.at(18, 507), {0xFF, 0xF2, 0xCC}, 12));   // master background
  EXPECT_TRUE(test::near_color(page.at(507, 183), {0x00, 0xB0, 0x50}, 12));  // the ellipse's centre (7 in, 2.5 in)
  EXPECT_TRUE(test::near_color(page.at(723, 363), {0x00, 0x80, 0xFF}, 12));  // the picture (10 in, 5 in)
  EXPECT_TRUE(test::near_color(page.at(903, 39), {0xC0, 0x00, 0x00}, 12));   // the master's logo
}

// A diagram as drawing tools save it: boxes filled by a gradient and by a
// style colour in scRGB, their text white in capitals; the boxes show.
TEST_F(PresentationTest, DiagramBoxesShowTheirFills) {
  test::PackageParts parts = test::sample_presentation();
  // x is in inches within the drawing. With an empty fill, the box has nothing but its style's
  // fillRef to colour it, here scRGB black.
  const auto box = [](long x, const std::string& fill) {
    return R"(<dsp:sp><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>)" +
           test::xfrm(x, 0, 2, 1) + R"(<a:prstGeom prst="rect"/>)" + fill +
           R"(</dsp:spPr><dsp:style><a:lnRef idx="2"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef>)"
           R"(<a:fillRef idx="1"><a:scrgbClr r="0" g="0" b="0"><a:hueOff val="0"/></a:scrgbClr></a:fillRef>)"
           R"(<a:effectRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:effectRef><a:fontRef idx="minor">)"
           R"(<a:schemeClr val="lt1"/></a:fontRef></dsp:style><dsp:txBody><a:bodyPr/><a:lstStyle/><a:p>)"
           R"(<a:r><a:rPr lang="de-DE" sz="1400" cap="all"/><a:t>straße</a:t></a:r></a:p></dsp:txBody></dsp:sp>)";
  };
  // The angle is in 60000ths of a degree, so 5400000 is 90 degrees: the colours run from top to
  // bottom.
  const std::string gradient =
      R"(<a:gradFill rotWithShape="0"><a:gsLst><a:gs pos="0"><a:srgbClr val="1F4E79"/></a:gs>)"
      R"(<a:gs pos="100000"><a:srgbClr val="9DC3E6"/></a:gs></a:gsLst><a:lin ang="5400000"/></a:gradFill>)";
  parts["ppt/diagrams/drawing1.xml"] = std::string(R"(<dsp:drawing xmlns:dsp="dsp")") + test::kNamespaces +
                                       "><dsp:spTree>" + box(0, gradient) + box(3, "") + "</dsp:spTree></dsp:drawing>";
  // relId is the link from the data part to its drawing. It is an id in the slide's relationships,
  // where rId9 is added below.
  parts["ppt/diagrams/data1.xml"] =
      R"(<dgm:dataModel xmlns:dgm="g" xmlns:dsp="dsp"><dgm:extLst><a:ext xmlns:a="a"><dsp:dataModelExt relId="rId9"/></a:ext></dgm:extLst></dgm:dataModel>)";
  std::string& slide = parts["ppt/slides/slide1.xml"];
  // Inserting just before the end of the shape tree puts the diagram after the slide's other
  // shapes. The frame refers to the data part by rId8.
  slide.insert(
      slide.find("</p:spTree>"),
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="8" name="d"/></p:nvGraphicFramePr>)"
      R"(<p:xfrm><a:off x="914400" y="3200400"/><a:ext cx="4572000" cy="914400"/></p:xfrm><a:graphic>)"
      R"(<a:graphicData><dgm:relIds xmlns:dgm="g" r:dm="rId8"/></a:graphicData></a:graphic></p:graphicFrame>)");
  std::string& slide_rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  // rId8 and rId9 keep clear of rId1 and rId2, which the slide already uses for its layout and
  // picture.
  slide_rels.insert(slide_rels.find("</Relationships>"),
                    test::rel("rId8", "../diagrams/data1.xml") + test::rel("rId9", "../diagrams/drawing1.xml"));
  const std::string pdf = convert(write(parts));
  // Capitals turn the ß into SS, so the word grows from 6 letters to 7.
  EXPECT_NE(run("pdftotext '" + pdf + "' -").find("STRASSE"), std::string::npos);
  // The frame's top is at 252 points and its boxes are 72 high, so y 300 is two thirds of the way
  // down. A blend would have a red of about 0x73 there; the check asks for 0x1F, so the box is
  // expected in the flat colour of its first stop.
  const test::PagePixels page(pdf, 1, 20, dir_.string());
  ASSERT_TRUE(page.valid());
  // The diagram's frame starts at (1 in, 3.5 in); its boxes are 2 in by 1 in.
  EXPECT_TRUE(test::near_color(page.at(80, 300), {0x1F, 0x4E, 0x79}, 16));  // the gradient's first stop
  EXPECT_TRUE(test::near_color(page.at(296, 300), {0, 0, 0}, 16));          // the style's scRGB colour
}

// A SmartArt saved without the drawing of its layout shows its data points'
// texts, in order, one box each; connections and the diagram's own point
// show nothing.
TEST_F(PresentationTest, DiagramWithoutItsDrawingShowsItsTexts) {
  // An empty type leaves the attribute out altogether, which is how the point named Plan is
  // written. The text also serves as the modelId, so texts have to differ.
  const auto point = [](const std::string& type, const std::string& text) {
    return "<dgm:pt modelId=\"{" + text + "}\"" + (type.empty() ? "" : " type=\"" + type + "\"") + "><dgm:t>" +
           "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
           "</a:t></a:r></a:p></dgm:t></dgm:pt>";
  };
  // Texts to be shown and texts to be left out alternate, so a reader that stops early or ignores
  // the type is caught. Shown are the untyped point, node and asst.
  const std::string points = point("doc", "Diagram itself") + point("", "Plan") + point("parTrans", "Link") +
                             point("sibTrans", "Sibling") + point("node", "Build") + point("asst", "Ship") +
                             point("pres", "Presentation");
  struct Case {
    const char* name;
    std::string extension;  // what the data part says of its drawing
  } cases[] = {
      {"no drawing named", ""},
      {"drawing named but missing",
       R"(<dgm:extLst><a:ext uri="x"><dsp:dataModelExt xmlns:dsp="dsp" relId="rId9"/></a:ext></dgm:extLst>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PackageParts parts = test::sample_presentation();
    parts["ppt/diagrams/data1.xml"] = std::string(R"(<dgm:dataModel xmlns:dgm="g")") + test::kNamespaces +
                                      "><dgm:ptLst>" + points + "</dgm:ptLst>" + c.extension + "</dgm:dataModel>";
    std::string& slide = parts["ppt/slides/slide1.xml"];
    slide.insert(
        slide.find("</p:spTree>"),
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="8" name="d"/></p:nvGraphicFramePr>)"
        R"(<p:xfrm><a:off x="914400" y="3200400"/><a:ext cx="4572000" cy="2743200"/></p:xfrm><a:graphic>)"
        R"(<a:graphicData><dgm:relIds xmlns:dgm="g" r:dm="rId8"/></a:graphicData></a:graphic></p:graphicFrame>)");
    std::string& slide_rels = parts["ppt/slides/_rels/slide1.xml.rels"];
    // Both cases get the rId9 relationship, but the drawing part itself is not added to the
    // package, so its target leads nowhere.
    slide_rels.insert(slide_rels.find("</Relationships>"),
                      test::rel("rId8", "../diagrams/data1.xml") + test::rel("rId9", "../diagrams/drawing1.xml"));
    const Presentation deck = read(parts);
    ASSERT_FALSE(deck.slides.empty());
    std::vector<const TextShape*> boxes;
    // Collects the boxes in the order of the data points, which the position checks below rely on.
    for (const char* text : {"Plan", "Build", "Ship"}) {
      boxes.push_back(shape_with_text(deck.slides[0], text));
      ASSERT_NE(boxes.back(), nullptr) << text;
    }
    // Stacked down the frame (1 in from the left, 3.5 in from the top, 3 in high).
    EXPECT_NEAR(boxes[0]->box.x, 72, 0.1);
    EXPECT_NEAR(boxes[0]->box.y, 252, 0.1);
    // Strictly less, so each box must end above the start of the next; touching boxes would fail.
    // The last must end within the frame's 216 points (2743200 EMU).
    EXPECT_LT(boxes[0]->box.y + boxes[0]->box.h, boxes[1]->box.y);
    EXPECT_LT(boxes[1]->box.y + boxes[1]->box.h, boxes[2]->box.y);
    EXPECT_LE(boxes[2]->box.y + boxes[2]->box.h, 252 + 216 + 0.1);
    for (const char* text : {"Diagram itself", "Link", "Sibling", "Presentation"}) {
      EXPECT_EQ(shape_with_text(deck.slides[0], text), nullptr) << text;
    }
    const std::string pdf_text = run("pdftotext '" + convert(write(parts)) + "' -");
    // A missing text gives npos, the largest value, so a lost Plan or Build fails one of these two
    // comparisons. A lost Ship would pass them, hence the check after them.
    EXPECT_LT(pdf_text.find("Plan"), pdf_text.find("Build")) << pdf_text;
    EXPECT_LT(pdf_text.find("Build"), pdf_text.find("Ship")) << pdf_text;
    EXPECT_NE(pdf_text.find("Ship"), std::string::npos) << pdf_text;
  }
}

// A slide-number field shows the slide's place in the deck (hidden slides
// count), from the deck's first number, whatever text it was saved with.
// The words of a page as pdftotext boxes them, by line (top first), each
// line's words left to right.
std::vector<std::vector<std::string>> lines_of_words(const std::string& pdf) {
  const std::string boxes = run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  // Captures the left edge, the top and the text of each word; the right and bottom edges are
  // matched but not kept.
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
  std::map<long, std::vector<std::pair<double, std::string>>> rows;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    rows[std::lround(std::stod((*it)[2]) / 4)].emplace_back(std::stod((*it)[1]), (*it)[3]);
  }
  std::vector<std::vector<std::string>> lines;
  // The map runs through its keys in rising order, which is from the top of the page down; the
  // pairs sort by left edge first.
  for (auto& [y, words] : rows) {
    std::sort(words.begin(), words.end());
    lines.emplace_back();
    for (const auto& [x, text] : words) lines.back().push_back(text);
  }
  return lines;
}

// A right-to-left paragraph sets its left-to-right stretches and numbers as
// the bidirectional algorithm does: the English words keep their order, the
// full stop at the end of the line goes to its left edge, and digits inside
// Arabic read left to right (a range after Arabic letters shows its years
// right to left, as Arabic readers read it).
TEST_F(PresentationTest, RightToLeftParagraphsSetNumbersAndLatinRunsInOrder) {
  test::PackageParts parts = test::sample_presentation();
  std::string& slide = parts["ppt/slides/slide1.xml"];
  const std::string rtl = R"(<a:pPr rtl="1"/>)";
  // The strings are in reading order, as a file stores them. What the test checks is the order on
  // the page, from left to right.
  slide.insert(
      slide.find("</p:spTree>"),
      test::text_shape("", test::xfrm(0, 4, 10, 2),
                       "<a:p>" + rtl +
                           "<a:r><a:rPr lang=\"he-IL\"/><a:t>Mixed English line with \u05E2\u05D1\u05E8\u05D9\u05EA "
                           "inside and 42 items.</a:t></a:r></a:p><a:p>" +
                           rtl +
                           "<a:r><a:rPr lang=\"ar-SA\"/><a:t>\u0627\u0644\u0639\u0627\u0645 "
                           "2024-2025 \u0645\u0646 12 \u0634\u0647\u0631\u0627</a:t></a:r></a:p>"));
  const auto lines = lines_of_words(convert(write(parts)));
  std::vector<std::string> latin, arabic_line;
  for (const auto& line : lines) {
    std::string joined;
    for (const std::string& w : line) joined += w + " ";
    if (joined.find("Mixed") != std::string::npos) {
      // Keeps the words that start with an ASCII byte. In UTF-8 a Hebrew letter starts with a byte
      // of 0x80 or more, so the Hebrew word drops out.
      for (const std::string& w : line) {
        if (static_cast<unsigned char>(w.front()) < 0x80) latin.push_back(w);
      }
    }
    // Also accepts the year with its digits reversed, so that a wrongly turned line is still found
    // and shown by the checks below.
    if (joined.find("2024") != std::string::npos || joined.find("4202") != std::string::npos) arabic_line = line;
  }
  std::string shown;
  for (const std::string& w : latin) shown += (shown.empty() ? "" : " ") + w;
  // pdftotext may box the full stop apart.
  EXPECT_EQ(std::regex_replace(shown, std::regex("^\\. "), "."), ".inside and 42 items Mixed English line with");
  std::string numbers;
  for (const std::string& w : arabic_line) {
    for (const char c : w) {
      if ((c >= '0' && c <= '9') || c == '-') numbers += c;
    }
  }
  // Read from left to right, the line has 12 first, then 2025, the hyphen and 2024. Only the order
  // of the numbers turns; the digits within each one do not.
  EXPECT_EQ(numbers, "122025-2024");
  EXPECT_EQ(numbers.find("5202"), std::string::npos) << numbers;
}

// A paragraph's alignment places it on the slide whatever its direction, as
// LibreOffice shows it: right-aligned right-to-left text ends at the box's
// right edge, left-aligned or unaligned right-to-left text starts at its left.
TEST_F(PresentationTest, AlignmentStandsWhateverTheDirection) {
  test::PackageParts parts = test::sample_presentation();
  std::string& slide = parts["ppt/slides/slide1.xml"];
  // props is added inside the paragraph's tag and has to begin with a space.
  const auto hebrew = [](const std::string& props, const std::string& text) {
    return "<a:p><a:pPr" + props + "/><a:r><a:rPr lang=\"he-IL\"/><a:t>" + text + "</a:t></a:r></a:p>";
  };
  slide.insert(slide.find("</p:spTree>"), test::text_shape("", test::xfrm(1, 4, 6, 2),
                                                           hebrew(R"( algn="r" rtl="1")", "\u05D0\u05DC\u05E3") +
                                                               hebrew(R"( algn="l" rtl="1")", "\u05D1\u05D9\u05EA") +
                                                               hebrew(R"( rtl="1")", "\u05D2\u05D9\u05DE\u05DC") +
                                                               hebrew(R"( algn="r")", "Right")));
  const std::string pdf = convert(write(parts));
  const std::string boxes = run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  // The box runs from 72 to 504 points, its text 7.2 points inside.
  std::map<double, std::pair<double, double>> by_top;
  for (const test::BoxWord& word : test::box_words(pdf)) {
    // The Hebrew words in either order of their letters.
    std::u32string letters = base::decode_utf8_lossy(word.text);
    // Sorting by code point makes a word equal to its reverse, and the set below holds the sorted
    // forms: Right becomes Rghit.
    std::sort(letters.begin(), letters.end());
    static const std::set<std::u32string> kWords = {U"\u05D0\u05DC\u05E3", U"\u05D1\u05D9\u05EA",
                                                    U"\u05D2\u05D9\u05DC\u05DE", U"Rghit"};
    if (kWords.contains(letters)) by_top[word.y_min] = {word.x_min, word.x_max};
  }
  // Fewer than four means that a word was not found or that two share a top. The lines below index
  // all four.
  ASSERT_EQ(by_top.size(), 4U) << boxes;
  const std::vector<std::pair<double, double>> lines = [&] {
    std::vector<std::pair<double, double>> out;
    for (const auto& [top, edges] : by_top) out.push_back(edges);
    return out;
  }();
  // Right edge: 504 - 7.2 = 496.8. Left edge: 72 + 7.2 = 79.2. A right-aligned line is checked by
  // its end, a left-aligned one by its start.
  EXPECT_NEAR(lines[0].second, 496.8, 2) << boxes;
  EXPECT_NEAR(lines[1].first, 79.2, 2) << boxes;
  EXPECT_NEAR(lines[2].first, 79.2, 2) << boxes;
  EXPECT_NEAR(lines[3].second, 496.8, 2) << boxes;
}

// The field is saved with a # sign between angle quotes, so a converter that prints the saved text
// instead of the number is caught.
TEST_F(PresentationTest, SlideNumberFieldsShowTheSlidesNumber) {
  const std::string field = R"(<a:p><a:r><a:rPr lang="en-US"/><a:t>Page </a:t></a:r><a:fld id="{1}" type="slidenum">)"
                            R"(<a:rPr lang="en-US"/><a:t>)"
                            "\xE2\x80\xB9#\xE2\x80\xBA"
                            R"(</a:t></a:fld></a:p>)";
  // A case with a path converts that file as it is; one without builds a deck from the sample,
  // where first_number may be null.
  struct Case {
    const char* name;
    const char* first_number;  // the deck's attribute; none for the default
    std::string path;          // a file of another producer
    const char* first_page;
    const char* second_page;
  } cases[] = {
      {"default first number", nullptr, "", "Page 1", "Page 3"},
      {"first number 0", "0", "", "Page 0", "Page 2"},
      // Saved by an office suite with the field's text "<number>"
      // (make_slide_fixtures.py).
      {"office suite export", nullptr, KAVRO_SOURCE_DIR "/tests/fixtures/libreoffice-slide-numbers.pptx", "Page 1",
       "Page 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.path;
    if (source.empty()) {
      test::PackageParts parts = test::sample_presentation();
      if (c.first_number) {
        std::string& deck = parts["ppt/presentation.xml"];
        // The attribute goes in right after the tag's name, which is 15 characters long with its
        // opening bracket.
        deck.insert(deck.find("<p:presentation") + 15, std::string(" firstSlideNum=\"") + c.first_number + "\"");
      }
      // Slide 2 is hidden and gets no field, but it counts: the second page is slide 3 and shows
      // 3, or 2 when numbering starts at 0.
      for (const char* name : {"ppt/slides/slide1.xml", "ppt/slides/slide3.xml"}) {
        std::string& slide = parts[name];
        slide.insert(slide.find("</p:spTree>"), test::text_shape("", test::xfrm(1, 6, 3, 1), field));
      }
      source = write(parts);
    }
    const std::string pdf = convert(source);
    const std::string first = run("pdftotext -f 1 -l 1 '" + pdf + "' -");
    const std::string second = run("pdftotext -f 2 -l 2 '" + pdf + "' -");
    EXPECT_NE(first.find(c.first_page), std::string::npos) << first;
    EXPECT_NE(second.find(c.second_page), std::string::npos) << second;
    // Neither saved form of the field's text, the # sign or the office suite's word, may be left
    // on the pages.
    EXPECT_EQ((first + second).find("#"), std::string::npos);
    EXPECT_EQ((first + second).find("number>"), std::string::npos);
  }
}

// Without the presentation part there is no slide list and no slide size. The slides must then be
// found by their names, across the gap left by slide 2, and a default size of 720 by 405 points
// applies.
TEST_F(PresentationTest, FallsBackToNumberedSlidesAndRefusesAnEmptyDeck) {
  test::PackageParts parts = test::sample_presentation();
  parts.erase("ppt/presentation.xml");
  parts.erase("ppt/slides/slide2.xml");
  const Presentation deck = read(parts);
  EXPECT_EQ(deck.slide_width, 720);
  EXPECT_EQ(deck.slide_height, 405);
  EXPECT_EQ(deck.slides.size(), 2u);  // slides 1 and 3 of the numbered names

  test::PackageParts hidden_only;
  hidden_only["ppt/slides/slide1.xml"] = parts["ppt/slides/slide1.xml"];
  // A replace of length 0 inserts the attribute after the 6 characters of the tag's name. The
  // blank in the search text keeps it from matching longer names that begin the same way.
  hidden_only["ppt/slides/slide1.xml"].replace(hidden_only["ppt/slides/slide1.xml"].find("<p:sld ") + 6, 0,
                                               " show=\"0\"");
  auto package = open_package(write(hidden_only, "hidden.pptx"));
  ASSERT_TRUE(package.has_value());
  // Calls read_pptx directly, since read() would report the refusal as a failure.
  const auto refused = read_pptx(*package);
  ASSERT_FALSE(refused.has_value());
  // Nothing is wrong with it: there is nothing to print, and it says so.
  EXPECT_EQ(refused.error().code, ipc::ErrorCode::unsupported);
  EXPECT_EQ(refused.error().reason, ipc::ErrorReason::all_hidden);
}

// A slide part written in UTF-16 (both byte orders, with the mark or
// without) reads as its UTF-8 form does.
TEST_F(PresentationTest, SlidesInUtf16ReadAsInUtf8) {
  const test::PackageParts parts = test::sample_presentation();
  const Presentation plain = read(parts);
  ASSERT_FALSE(plain.slides.empty());
  // The text is taken before the loop, because the conversions there write to the same PDF path.
  const std::string plain_text = run("pdftotext '" + convert(write(parts)) + "' -");
  // Makes sure that there is text to compare; otherwise two blank outputs would pass as equal. The
  // form feed is pdftotext's page break.
  ASSERT_NE(plain_text.find_first_not_of(" \n\f"), std::string::npos);
  for (const auto& [little, mark] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
    SCOPED_TRACE(std::string(little ? "little" : "big") + (mark ? ", marked" : ""));
    test::PackageParts wide = parts;
    for (auto& [name, text] : wide) {
      // Rewrites the slides alone. Their relationship parts lie under ppt/slides/_rels/, do not
      // match the prefix and stay in UTF-8.
      if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) text = test::utf16_bytes(text, little, mark);
    }
    const Presentation read_wide = read(wide);
    // An ASSERT, because the loop below uses the plain deck's count to index both decks.
    ASSERT_EQ(read_wide.slides.size(), plain.slides.size());
    for (std::size_t i = 0; i < plain.slides.size(); ++i) {
      EXPECT_EQ(read_wide.slides[i].shapes.size(), plain.slides[i].shapes.size()) << i;
    }
    EXPECT_EQ(run("pdftotext '" + convert(write(wide, "wide.pptx")) + "' -"), plain_text);
  }
}

TEST_F(PresentationTest, CorpusPresentationConverts) {
  const std::string source = kavro::test::corpus_office() + "/officer-example.pptx";
  // The corpus is optional on a machine; without the file the test counts as skipped, not failed.
  if (!fs::exists(source)) GTEST_SKIP() << "corpus not installed";
  const std::string pdf = convert(source);
  EXPECT_EQ(pages_of(pdf), 3);
  // Looks for qpdf's own verdict in the text; 2>&1 brings in anything it prints to the error
  // stream.
  EXPECT_NE(run("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
}

}  // namespace
}  // namespace kavro::convert
