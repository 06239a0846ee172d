// Slides drawn as the file says, checked on rendered pixels: turned and
// mirrored shapes and groups, bent and curved connectors, line ends, dashes,
// double underlines, row-spanned table cells, picture crops and pictures
// clipped to their shape.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/converters.h"
#include "convert/pdfout/page_builder.h"
#include "page_pixels.h"
#include "pptx_fixture.h"

namespace kavro::convert {
namespace {

using test::Color;

constexpr Color kPaper{255, 255, 255};
constexpr Color kInk{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kGreen{0, 255, 0};
constexpr Color kBlue{0, 0, 255};

std::string emu(float points) { return std::to_string(static_cast<long>(points * 12700)); }

// A box in points; `attrs` go on "a:xfrm" (rot, flipH, flipV).
std::string box(float x, float y, float w, float h, const std::string& attrs = "") {
  return "<a:xfrm" + attrs + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" +
         emu(h) + "\"/></a:xfrm>";
}

std::string fill(const char* hex) { return std::string("<a:solidFill><a:srgbClr val=\"") + hex + "\"/></a:solidFill>"; }

std::string geometry(const std::string& name, const std::string& guides = "") {
  return "<a:prstGeom prst=\"" + name + "\"><a:avLst>" + guides + "</a:avLst></a:prstGeom>";
}

// A black outline `points` wide with extra children (dashes, ends).
std::string outline(float points, const std::string& children = "") {
  return "<a:ln w=\"" + emu(points) + "\">" + fill("000000") + children + "</a:ln>";
}

std::string shape(const std::string& sp_pr, const std::string& body = "") {
  return R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)" + sp_pr + "</p:spPr>" +
         body + "</p:sp>";
}

std::string connector(const std::string& sp_pr) {
  return R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="3" name="c"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>)" + sp_pr +
         "</p:spPr></p:cxnSp>";
}

std::string picture(const std::string& sp_pr, const std::string& crop = "") {
  return R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>)"
         R"(<a:blip r:embed="rIdHalves"/>)" +
         crop + "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + sp_pr + "</p:spPr></p:pic>";
}

std::string group(const std::string& xfrm_attrs, float x, float y, float w, float h, const std::string& members) {
  return R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="5" name="g"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm)" +
         xfrm_attrs + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) +
         "\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/></a:xfrm></p:grpSpPr>" +
         members + "</p:grpSp>";
}

std::string underlined(const std::string& kind) {
  return "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"6000\" u=\"" + kind +
         "\"/><a:t>\u2014\u2014</a:t></a:r></a:p></p:txBody>";
}

std::string cell(const std::string& attrs, const std::string& tc_pr = "") {
  return "<a:tc" + attrs +
         "><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></a:txBody><a:tcPr>" + tc_pr +
         "</a:tcPr></a:tc>";
}

// Three 100-point columns, three 40-point rows at (100, 100): the first cell
// spans two rows, so the second row's continuation comes first; the third
// row's first cell spans two columns, its continuation following it.
std::string spanned_table() {
  const std::string row = "<a:tr h=\"" + emu(40) + "\">";
  return R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="t"/><p:cNvGraphicFramePr/><p:nvPr/>)"
         R"(</p:nvGraphicFramePr><p:xfrm><a:off x=")" +
         emu(100) + "\" y=\"" + emu(100) + "\"/><a:ext cx=\"" + emu(300) + "\" cy=\"" + emu(120) +
         R"("/></p:xfrm><a:graphic><a:graphicData uri="t"><a:tbl><a:tblGrid>)" + "<a:gridCol w=\"" + emu(100) +
         "\"/><a:gridCol w=\"" + emu(100) + "\"/><a:gridCol w=\"" + emu(100) + "\"/></a:tblGrid>" + row +
         cell(" rowSpan=\"2\"", fill("FF0000")) + cell("") + cell("") + "</a:tr>" + row + cell(" vMerge=\"1\"") +
         cell("", fill("0000FF")) + cell("") + "</a:tr>" + row + cell(" gridSpan=\"2\"") + cell(" hMerge=\"1\"") +
         cell("", fill("00FF00")) + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// 20 × 10 pixels: the left half red, the right half blue.
std::string halves_png() {
  std::vector<unsigned char> rgb;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      rgb.insert(rgb.end(),
                 {static_cast<unsigned char>(x < 10 ? 255 : 0), 0, static_cast<unsigned char>(x < 10 ? 0 : 255)});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 20;
  image.height = 10;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  return out;
}

// One 720 × 405 point slide per tree, each able to show the halves picture.
test::PackageParts deck(const std::vector<std::string>& trees) {
  test::PackageParts parts;
  std::string ids, slide_rels;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + n + "\"/>";
    slide_rels += test::rel("rId" + n, "slides/slide" + n + ".xml");
    parts["ppt/slides/slide" + n + ".xml"] =
        std::string("<p:sld") + test::kNamespaces + "><p:cSld><p:spTree>" + trees[i] + "</p:spTree></p:cSld></p:sld>";
    parts["ppt/slides/_rels/slide" + n + ".xml.rels"] = test::rels(test::rel("rIdHalves", "../media/halves.png"));
  }
  parts["ppt/presentation.xml"] = std::string("<p:presentation") + test::kNamespaces + "><p:sldIdLst>" + ids +
                                  R"(</p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/></p:presentation>)";
  parts["ppt/_rels/presentation.xml.rels"] = test::rels(slide_rels);
  parts["ppt/media/halves.png"] = halves_png();
  return parts;
}

struct Probe {
  float x;
  float y;
  Color color;
  bool same = true;  // false: anything but that colour
};

// A walk from (x1, y1) to (x2, y2) crossing between `least` and `most` dark stretches.
struct Walk {
  float x1, y1, x2, y2;
  int least;
  int most;
};

struct DrawCase {
  const char* name;
  std::string tree;
  std::vector<Probe> probes;
  std::vector<Walk> walks;
};

class SlideDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

TEST_F(SlideDrawingTest, ShapesLinesTablesAndPicturesAsTheFileSays) {
  const std::string red = fill("FF0000");
  const std::string black_line = outline(3);
  const std::vector<DrawCase> cases = {
      {"a rectangle turned a quarter stands upright",
       shape(box(260, 150, 200, 100, R"( rot="5400000")") + red),
       {{360, 110, kRed}, {360, 290, kRed}, {280, 200, kPaper}, {450, 200, kPaper}},
       {}},
      // Mirrored it points left; turned a quarter clockwise it points up.
      {"a mirrored and turned arrow points up",
       shape(box(300, 150, 120, 120, R"( rot="5400000" flipH="1")") + geometry("rightArrow") + fill("0000FF")),
       {{360, 156, kBlue}, {320, 190, kBlue}, {305, 160, kPaper}, {320, 250, kPaper}},
       {}},
      // The left half of a group turned a quarter becomes its top half.
      {"a turned group turns its members about its centre",
       group(R"( rot="5400000")", 500, 250, 100, 50, shape(box(0, 0, 50, 50) + red)),
       {{550, 240, kRed}, {510, 275, kPaper}},
       {}},
      {"a bent connector bends at its middle",
       connector(box(100, 60, 200, 100) + geometry("bentConnector3") + black_line),
       {{150, 60, kInk}, {200, 110, kInk}, {250, 160, kInk}, {150, 85, kPaper}},
       {}},
      {"a bent connector bends where its adjustment says",
       connector(box(100, 60, 200, 100) + geometry("bentConnector3", R"(<a:gd name="adj1" fmla="val 25000"/>)") +
                 black_line),
       {{150, 110, kInk}, {200, 110, kPaper}},
       {}},
      {"a curved connector leaves its start level",
       connector(box(100, 250, 200, 100) + geometry("curvedConnector3") + black_line),
       {{130, 253, kInk}, {200, 300, kInk}, {130, 265, kPaper}},
       {}},
      {"line ends are drawn at both ends",
       connector(box(100, 300, 300, 0) + geometry("straightConnector1") +
                 outline(2, R"(<a:headEnd type="oval" w="lg" len="lg"/><a:tailEnd type="triangle" w="lg" len="lg"/>)")),
       {{101, 296, kInk}, {393, 298, kInk}, {250, 296, kPaper}},
       {}},
      {"a line without ends stays thin",
       connector(box(100, 300, 300, 0) + geometry("line") + outline(2)),
       {{101, 296, kPaper}, {393, 298, kPaper}, {250, 300, kInk}},
       {}},
      {"a solid line has no gaps",
       connector(box(100, 200, 400, 0) + geometry("line") + outline(2)),
       {},
       {{110, 200, 490, 200, 1, 1}}},
      {"a preset dash leaves gaps",
       connector(box(100, 200, 400, 0) + geometry("line") + outline(2, R"(<a:prstDash val="dash"/>)")),
       {},
       {{110, 200, 490, 200, 20, 40}}},
      {"system dots leave gaps",
       connector(box(100, 200, 400, 0) + geometry("line") + outline(2, R"(<a:prstDash val="sysDot"/>)")),
       {},
       {{110, 200, 490, 200, 60, 120}}},
      {"a custom dash leaves gaps",
       connector(box(100, 200, 400, 0) + geometry("line") +
                 outline(2, R"(<a:custDash><a:ds d="400000" sp="400000"/></a:custDash>)")),
       {},
       {{110, 200, 490, 200, 15, 30}}},
      {"a single underline is one stroke",
       shape(box(100, 100, 400, 100), underlined("sng")),
       {},
       {{150, 150, 150, 200, 1, 1}}},
      {"a double underline is two strokes",
       shape(box(100, 100, 400, 100), underlined("dbl")),
       {},
       {{150, 150, 150, 200, 2, 2}}},
      // No gap under a cell spanning two rows; cells after continuations keep their columns.
      {"a cell spanning rows fills them",
       spanned_table(),
       {{150, 170, kRed}, {250, 170, kBlue}, {350, 210, kGreen}, {250, 210, kPaper}},
       {}},
      {"a picture shows its uncropped part",
       picture(box(100, 100, 200, 100), R"(<a:srcRect l="50000"/>)"),
       {{110, 150, kBlue}, {290, 150, kBlue}},
       {}},
      {"a mirrored picture shows its right half on the left",
       picture(box(100, 100, 200, 100, R"( flipH="1")")),
       {{110, 150, kBlue}, {290, 150, kRed}},
       {}},
      {"a picture in an ellipse is clipped to it",
       picture(box(400, 100, 200, 100) + geometry("ellipse")),
       {{405, 105, kPaper}, {595, 195, kPaper}, {450, 150, kRed}, {550, 150, kBlue}},
       {}},
  };
  std::vector<std::string> trees;
  for (const DrawCase& c : cases) trees.push_back(c.tree);
  const std::string source = dir_ + "/deck.pptx";
  test::write_package(source, deck(trees));
  PdfOutput output;
  ASSERT_TRUE(convert_pptx(output, source).has_value());
  const std::string pdf = dir_ + "/deck.pdf";
  ASSERT_TRUE(finish_output(output, pdf).has_value());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DrawCase& c = cases[i];
    const test::PagePixels page(pdf, static_cast<int>(i + 1), 144, dir_);
    ASSERT_TRUE(page.valid()) << c.name;
    for (const Probe& p : c.probes) {
      const Color got = page.at(p.x, p.y);
      EXPECT_EQ(test::near_color(got, p.color), p.same)
          << c.name << " at " << p.x << ", " << p.y << ": " << got[0] << " " << got[1] << " " << got[2];
    }
    for (const Walk& w : c.walks) {
      const int runs = page.dark_runs(w.x1, w.y1, w.x2, w.y2);
      EXPECT_GE(runs, w.least) << c.name;
      EXPECT_LE(runs, w.most) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavro::convert
