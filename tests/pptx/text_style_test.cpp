#include "convert/pptx/text_style.h"

#include <gtest/gtest.h>

#include "convert/pptx/template_style.h"

namespace kavro::convert {
namespace {

const ThemeFonts kFonts{};
const ThemeColors kColors = {{"accent1", Rgb{0.2f, 0.4f, 0.6f}}, {"tx1", Rgb{0, 0, 0}}};
const ThemeContext kTheme{kFonts, kColors};

ListStyle list_style(const std::string& xml) {
  const std::string text = "<a:lstStyle>" + xml + "</a:lstStyle>";  // the tokens point into it
  Tokens tokens(text);
  ListStyle out{};
  read_list_style(tokens, 1, "a:lstStyle", out, kTheme);
  return out;
}

TEST(SlideTextStyle, AutoNumberLabels) {
  const std::pair<std::pair<std::uint32_t, const char*>, const char*> cases[] = {
      {{3, "arabicPeriod"}, "3."},      {{2, "alphaLcParenR"}, "b)"}, {{4, "romanUcPeriod"}, "IV."},
      {{1, "alphaUcParenBoth"}, "(A)"}, {{7, "arabicPlain"}, "7"},    {{7, "circleNumDbPlain"}, "7"},
      {{28, "alphaLcPeriod"}, "bb."},   {{3, "arab"}, "3."},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(auto_number_label(input.first, input.second), want) << input.second;
}

TEST(SlideTextStyle, ListStyleLevelsSpacingAndBullets) {
  const ListStyle style = list_style(
      R"(<a:defPPr algn="ctr"/><a:lvl2pPr algn="r"><a:lnSpc><a:spcPct val="150000"/></a:lnSpc>)"
      R"(<a:spcBef><a:spcPct val="50000"/></a:spcBef><a:spcAft><a:spcPts val="600"/></a:spcAft>)"
      R"(<a:buFont typeface="Wingdings"/><a:buChar char="&#167;"/></a:lvl2pPr>)"
      R"(<a:lvl10pPr><a:lnSpc><a:spcPts val="1800"/></a:lnSpc><a:buAutoNum startAt="-2"/>)"
      R"(<a:defRPr sz="2400" b="0" cap="all"><a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)"
      R"(<a:solidFill><a:schemeClr val="accent1"><a:lumMod val="50000"/></a:schemeClr></a:solidFill></a:defRPr></a:lvl10pPr>)"
      R"(<a:lvl0pPr><a:lnSpc><a:spcPct val="10000"/></a:lnSpc><a:buChar char="-"/><a:buSzPct val="500000"/></a:lvl0pPr>)");
  EXPECT_EQ(style[1].alignment, 2);
  EXPECT_EQ(style[4].alignment, 1);  // from the default level
  EXPECT_FLOAT_EQ(*style[1].line_spacing, 1.5f);
  EXPECT_FLOAT_EQ(*style[1].space_before, -0.5f);
  EXPECT_FLOAT_EQ(*style[1].space_after, 6);
  EXPECT_EQ(style[1].bullet.text, "\u25AA");  // a symbol font's section sign
  // Level 10 is read into level 9, level 0 into level 1.
  EXPECT_FLOAT_EQ(*style[8].line_spacing, -18);
  EXPECT_EQ(style[8].bullet.kind, Bullet::Kind::auto_number);
  EXPECT_EQ(style[8].bullet.text, "arabicPeriod");
  EXPECT_EQ(style[8].bullet.start, 1u);
  EXPECT_FLOAT_EQ(*style[8].size, 24);
  EXPECT_EQ(style[8].bold, false);
  EXPECT_EQ(style[8].caps, true);
  ASSERT_TRUE(style[8].color);  // the outline's colour is not the text's
  EXPECT_NEAR(style[8].color->b, 0.3f, 1e-4);
  EXPECT_FLOAT_EQ(*style[0].line_spacing, 0.3f);
  EXPECT_EQ(style[0].bullet.text, "-");
  EXPECT_FLOAT_EQ(*style[0].bullet_size, 4);
}

TEST(SlideTextStyle, MergeKeepsUnsetApartFromDefault) {
  ListLevel base;
  base.bold = true;
  base.bullet = {Bullet::Kind::character, "*", 1};
  ListLevel over;
  over.bold = false;
  over.bullet = {Bullet::Kind::none, "", 1};
  const ListLevel merged = merge_list_level(base, over);
  EXPECT_EQ(merged.bold, false);
  EXPECT_EQ(merged.bullet.kind, Bullet::Kind::none);
  EXPECT_EQ(merge_list_level(base, ListLevel{}).bold, true);
}

TEST(SlideTextStyle, UnderlineKinds) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"none", 0}, {"sng", 1}, {"heavy", 1}, {"dotted", 1}, {"dbl", 2}, {"wavyDbl", 2},
  };
  for (const auto& [value, want] : cases) {
    ListLevel level;
    read_run_attrs(std::string("u=\"") + value + "\"", level);
    EXPECT_EQ(level.underline, want) << value;
  }
}

TEST(SlideTextStyle, BodyPropertiesAutofit) {
  Tokens tokens(
      R"(<a:bodyPr anchor="ctr" lIns="0" tIns="x"><a:normAutofit fontScale="5000" lnSpcReduction="20000"/></a:bodyPr>)");
  BodyProperties body;
  read_body_properties(tokens, 0, body);
  EXPECT_EQ(body.anchor, 1);
  EXPECT_EQ(body.inset_left, 0.0f);
  EXPECT_FALSE(body.inset_top);
  ASSERT_TRUE(body.autofit);
  EXPECT_FLOAT_EQ(body.autofit->font_scale, 0.1f);
  EXPECT_FLOAT_EQ(body.autofit->line_reduction, 0.2f);
}

TEST(SlidePlaceholders, InheritanceByTypeAndIndex) {
  TemplateStyles styles;
  styles.title_style[0].size = 44;
  styles.body_style[0].size = 28;
  styles.other_style[0].size = 18;
  PlaceholderStyle master_title{"title", "", {}};
  master_title.text_style.levels[0].alignment = 1;
  PlaceholderStyle layout_title{"title", "", {}};
  layout_title.text_style.levels[0].size = 40;
  PlaceholderStyle layout_body{"body", "1", {}};
  layout_body.text_style.levels[0].size = 20;
  PlaceholderStyle layout_untyped{"", "", {}};
  layout_untyped.text_style.levels[0].size = 12;
  styles.master_placeholders = {master_title};
  styles.layout_placeholders = {layout_title, layout_body, layout_untyped};

  const auto size_of = [&](const PlaceholderKey* key) { return inherit_placeholder(styles, key).levels[0].size; };
  const PlaceholderKey ctr_title{"ctrTitle", ""}, idx1{"", "1"}, idx3{"", "3"}, none{"", ""};
  EXPECT_EQ(size_of(nullptr), 18);
  EXPECT_EQ(size_of(&ctr_title), 40);  // "title" and "ctrTitle" match each other
  EXPECT_EQ(inherit_placeholder(styles, &ctr_title).levels[0].alignment, 1);
  EXPECT_EQ(size_of(&idx1), 20);
  EXPECT_EQ(size_of(&idx3), 28);  // no layout match: the master's body style
  EXPECT_EQ(size_of(&none), 12);

  EXPECT_EQ(table_style_accent(" {5c22544a-7ee6-4342-b048-85bdc9fd1c3a} "), "accent1");
  EXPECT_EQ(table_style_accent("{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}"), "dk1");
  EXPECT_FALSE(table_style_accent("{00000000-0000-0000-0000-000000000000}"));
}

TEST(SlidePlaceholders, BackgroundsAndMasterShapesFlag) {
  const ThemeColors theme = {{"bg1", Rgb{1, 1, 1}}};
  EXPECT_EQ(read_slide_background(
                R"(<p:sld><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>)", theme),
            (Rgb{1, 1, 1}));
  // A gradient takes its first stop's colour; a picture gives none.
  EXPECT_EQ(
      read_slide_background(
          R"(<p:sld><p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs><a:srgbClr val="FF0000"/></a:gs><a:gs><a:srgbClr val="0000FF"/></a:gs></a:gsLst></a:gradFill></p:bgPr></p:bg>)",
          theme),
      (Rgb{1, 0, 0}));
  EXPECT_FALSE(read_slide_background(
      R"(<p:sld><p:bg><p:bgPr><a:blipFill><a:blip/></a:blipFill><a:srgbClr val="FF0000"/></p:bgPr></p:bg>)", theme));
  EXPECT_FALSE(read_slide_background(R"(<p:sld><a:srgbClr val="FF0000"/></p:sld>)", theme));
  EXPECT_FALSE(layout_shows_master_shapes(R"(<p:sldLayout showMasterSp="0">)"));
  EXPECT_TRUE(layout_shows_master_shapes(R"(<p:sldLayout showMasterSp="false">)"));
  EXPECT_TRUE(layout_shows_master_shapes(R"(<a/><b/><p:sld showMasterSp="0">)"));  // beyond the fourth token
}

}  // namespace
}  // namespace kavro::convert
