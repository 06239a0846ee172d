#include "convert/pptx/slide_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pptx_fixture.h"

namespace kavro::convert {
namespace {

class SlideReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("slide-reader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".pptx");
    test::write_package(path.string(), {{"ppt/slides/slide1.xml", "<p:sld/>"}});
    auto opened = open_package(path.string());
    ASSERT_TRUE(opened.has_value());
    package_ = std::move(*opened);
    std::filesystem::remove(path);
  }

  std::vector<SlideShape> read(const std::string& tree) {
    const std::string text =
        std::string("<p:sld") + test::kNamespaces + "><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld></p:sld>";
    const SlideReadContext context{fonts_, colors_, styles_, "", none_, none_};
    return read_slide(package_, text, "ppt/slides", {}, context, {}, false, false);
  }

  OoxmlPackage package_;
  ThemeFonts fonts_{};
  ThemeColors colors_ = {{"accent1", Rgb{0.2f, 0.4f, 0.6f}}, {"lt1", Rgb{1, 1, 1}}};
  TemplateStyles styles_;
  std::optional<std::string> none_;
};

std::string shape(const std::string& sp_pr, const std::string& body = "", const std::string& style = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/></p:nvSpPr><p:spPr>" + sp_pr + "</p:spPr>" + style +
         (body.empty() ? "" : "<p:txBody>" + body + "</p:txBody>") + "</p:sp>";
}

const TextShape& text_shape(const SlideShape& s) { return std::get<TextShape>(s); }

TEST_F(SlideReaderTest, GroupsScaleAndOffsetTheirChildren) {
  // Group at (1 in, 1 in), 2 in wide, holding a 4 in child space.
  const auto shapes =
      read(R"(<p:grpSp><p:grpSpPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="1828800" cy="1828800"/>)"
           R"(<a:chOff x="0" y="0"/><a:chExt cx="3657600" cy="3657600"/></a:xfrm></p:grpSpPr>)" +
           shape(test::xfrm(4, 0, 4, 4) + R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)") + "</p:grpSp>" +
           shape(test::xfrm(4, 0, 4, 4) + R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"));
  ASSERT_EQ(shapes.size(), 2u);
  const Box& inside = text_shape(shapes[0]).box;
  EXPECT_FLOAT_EQ(inside.x, 216);
  EXPECT_FLOAT_EQ(inside.y, 72);
  EXPECT_FLOAT_EQ(inside.w, 144);
  EXPECT_FLOAT_EQ(inside.h, 144);
  EXPECT_FLOAT_EQ(text_shape(shapes[1]).box.x, 288);  // after the group closes
}

TEST_F(SlideReaderTest, FillsLinesAndStyleReferences) {
  const std::string style_refs =
      R"(<p:style><a:lnRef idx="2"><a:schemeClr val="accent1"><a:shade val="50000"/></a:schemeClr></a:lnRef>)"
      R"(<a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="0"><a:schemeClr val="lt1"/></a:effectRef>)"
      R"(<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)";
  const auto shapes = read(
      // Empty and unstyled: dropped.
      shape(test::xfrm(0, 0, 1, 1)) +
      // Styled: the style's fill and line.
      shape(test::xfrm(0, 0, 1, 1), "", style_refs) +
      // An outline switched off wins over the style; a huge width is clamped.
      shape(test::xfrm(0, 0, 1, 1) + R"(<a:ln w="1000000"><a:noFill/></a:ln>)", "", style_refs) +
      shape(test::xfrm(0, 0, 1, 1) + R"(<a:prstGeom prst="line"/><a:ln w="1000000"/>)", "", style_refs));
  ASSERT_EQ(shapes.size(), 3u);
  const TextShape& styled = text_shape(shapes[0]);
  EXPECT_EQ(styled.fill_color, (Rgb{0.2f, 0.4f, 0.6f}));
  ASSERT_TRUE(styled.line_color);
  EXPECT_NEAR(styled.line_color->b, 0.3f, 1e-5);
  EXPECT_FALSE(text_shape(shapes[1]).line_color);
  EXPECT_EQ(text_shape(shapes[2]).geometry, "line");
  EXPECT_EQ(text_shape(shapes[2]).line_width, 40);
}

// Diagram boxes as drawing tools save them: a gradient fill, a style colour
// given in scRGB, white text; a gradient takes its first stop's colour.
TEST_F(SlideReaderTest, GradientAndLinearColourFills) {
  const std::string gradient =
      R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="336699"/></a:gs><a:gs pos="100000"><a:srgbClr val="FFFFFF"/></a:gs></a:gsLst></a:gradFill>)";
  const std::string style =
      R"(<p:style><a:lnRef idx="2"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef><a:fillRef idx="1"><a:scrgbClr r="0" g="0" b="100000"/></a:fillRef>)"
      R"(<a:effectRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)";
  const std::string body = R"(<a:bodyPr/><a:p><a:r><a:rPr cap="all"/><a:t>straße</a:t></a:r></a:p>)";
  const auto shapes = read(
      shape(test::xfrm(0, 0, 1, 1) + gradient, body, style) + shape(test::xfrm(0, 0, 1, 1), body, style) +
      shape(
          test::xfrm(0, 0, 1, 1) +
              R"(<a:ln><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:ln>)",
          body));
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(text_shape(shapes[0]).fill_color, parse_rgb_hex("336699"));
  const auto style_fill = text_shape(shapes[1]).fill_color;
  ASSERT_TRUE(style_fill);
  EXPECT_EQ(style_fill->r, 0);
  EXPECT_NEAR(style_fill->b, 1, 1e-5);
  EXPECT_EQ(text_shape(shapes[2]).line_color, (Rgb{1, 0, 0}));
  EXPECT_FALSE(text_shape(shapes[2]).fill_color);
  const TextRun& run = text_shape(shapes[0]).paragraphs.at(0).runs.at(0);
  EXPECT_EQ(run.text, "STRASSE");
  EXPECT_EQ(run.color, (Rgb{1, 1, 1}));
}

TEST_F(SlideReaderTest, ParagraphsNumberScaleAndBreak) {
  const std::string numbered = R"(<a:pPr><a:buAutoNum type="arabicPeriod"/></a:pPr>)";
  const auto shapes = read(shape(
      test::xfrm(0, 0, 4, 4),
      R"(<a:bodyPr><a:normAutofit fontScale="62500" lnSpcReduction="20000"/></a:bodyPr><a:lstStyle/>)"
      "<a:p>" +
          numbered +
          R"(<a:r><a:t>one</a:t></a:r><a:br/><a:r><a:rPr cap="all"/><a:t>and &amp; more</a:t></a:r></a:p>)"
          "<a:p>" +
          numbered +
          "<a:endParaRPr sz=\"1000\"/></a:p>"
          "<a:p>" +
          numbered +
          R"(<a:r><a:t>two</a:t></a:r></a:p>)"
          R"(<a:p><a:pPr lvl="12"><a:buAutoNum type="alphaLcParenR" startAt="5"/></a:pPr><a:r><a:t>deep</a:t></a:r></a:p>)"
          "<a:p>" +
          numbered + R"(<a:r><a:t>three</a:t></a:r></a:p>)"));
  ASSERT_EQ(shapes.size(), 1u);
  const auto& paragraphs = text_shape(shapes[0]).paragraphs;
  ASSERT_EQ(paragraphs.size(), 5u);
  EXPECT_EQ(paragraphs[0].bullet, "1.");
  ASSERT_EQ(paragraphs[0].runs.size(), 3u);
  EXPECT_EQ(paragraphs[0].runs[1].text, "\n");
  EXPECT_EQ(paragraphs[0].runs[2].text, "AND & MORE");
  EXPECT_FLOAT_EQ(paragraphs[0].runs[0].size, 11.25f);
  EXPECT_FLOAT_EQ(paragraphs[0].line_spacing, 0.8f);
  EXPECT_FALSE(paragraphs[1].bullet);  // empty: no label, the count does not move
  EXPECT_FLOAT_EQ(paragraphs[1].para_size, 6.25f);
  EXPECT_EQ(paragraphs[2].bullet, "2.");
  EXPECT_EQ(paragraphs[3].bullet, "e)");  // level 8, from its start value
  EXPECT_EQ(paragraphs[4].bullet, "3.");
}

TEST_F(SlideReaderTest, TablesSpanMergeAndBand) {
  const auto shapes = read(
      R"(<p:graphicFrame><p:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></p:xfrm><a:graphic><a:graphicData><a:tbl>)"
      R"(<a:tblPr firstRow="0" bandRow="0"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w="914400"/><a:gridCol/><a:gridCol w="x"/></a:tblGrid>)"
      R"(<a:tr h="254000"><a:tc gridSpan="100"><a:txBody><a:p><a:r><a:t>wide</a:t></a:r></a:p></a:txBody>)"
      R"(<a:tcPr anchor="b"><a:lnL><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:lnL></a:tcPr></a:tc>)"
      R"(<a:tc hMerge="1"><a:txBody><a:p><a:r><a:t>gone</a:t></a:r></a:p></a:txBody></a:tc>)"
      R"(<a:tc gridSpan="0"/></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)"
      // Without an offset no table is added.
      R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc/></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)");
  ASSERT_EQ(shapes.size(), 1u);
  const SlideTable& table = std::get<SlideTable>(shapes[0]);
  EXPECT_EQ(table.column_widths, (std::vector<float>{72, 0, 0}));
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].height, 20);
  ASSERT_EQ(table.rows[0].cells.size(), 2u);
  const SlideTableCell& wide = table.rows[0].cells[0];
  EXPECT_EQ(wide.grid_span, 63u);
  EXPECT_EQ(wide.anchor, 2);
  // A known style without bands: a 0.2 tint of accent1; the border's own
  // colour is not taken for the fill.
  ASSERT_TRUE(wide.fill_color);
  EXPECT_NEAR(wide.fill_color->r, 1 - 0.2f * 0.8f, 1e-5);
  EXPECT_EQ(table.rows[0].cells[1].grid_span, 1u);
  EXPECT_EQ(table.border_color, (Rgb{1, 1, 1}));
}

}  // namespace
}  // namespace kavro::convert
