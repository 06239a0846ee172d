#include "convert/drawingml/color.h"

#include <gtest/gtest.h>

#include "convert/ooxml/rgb.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

void expect_rgb(const std::optional<Rgb>& got, float r, float g, float b) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->r, r, 1e-4);
  EXPECT_NEAR(got->g, g, 1e-4);
  EXPECT_NEAR(got->b, b, 1e-4);
}

const ThemeColors kTheme = {{"accent1", Rgb{0.2f, 0.4f, 0.6f}}, {"lt1", Rgb{1, 1, 1}}};

TEST(DrawingColor, ElementsByName) {
  expect_rgb(read_drawing_color("a:srgbClr", R"(val="FF8000")", kTheme), 1, 128 / 255.0f, 0);
  expect_rgb(read_drawing_color("a:srgbClr", R"(val="80FF8000")", kTheme), 1, 128 / 255.0f, 0);
  expect_rgb(read_drawing_color("a:sysClr", R"(val="windowText" lastClr="000000")", kTheme), 0, 0, 0);
  expect_rgb(read_drawing_color("a:schemeClr", R"(val="accent1")", kTheme), 0.2f, 0.4f, 0.6f);
  expect_rgb(read_drawing_color("a:prstClr", R"(val="red")", kTheme), 1, 0, 0);
  // scRGB is linear light, in thousandths of a percent: half is sRGB 0.7354.
  expect_rgb(read_drawing_color("a:scrgbClr", R"(r="100000" g="50000" b="0")", kTheme), 1, 0.7354f, 0);
  expect_rgb(read_drawing_color("a:scrgbClr", R"(r="120000" g="-5" b="1000")", kTheme), 1, 0, 0.0998f);
  // The hue in 60,000ths of a degree: 240 degrees is blue; 600 wraps to 240.
  expect_rgb(read_drawing_color("a:hslClr", R"(hue="14400000" sat="100000" lum="50000")", kTheme), 0, 0, 1);
  expect_rgb(read_drawing_color("a:hslClr", R"(hue="36000000" sat="100000" lum="50000")", kTheme), 0, 0, 1);
  for (const auto& [name, attrs] :
       std::initializer_list<std::pair<const char*, const char*>>{{"a:srgbClr", R"(val="FF800")"},
                                                                  {"a:srgbClr", R"(val="FF80001")"},
                                                                  {"a:srgbClr", R"(val="GG8000")"},
                                                                  {"a:sysClr", R"(val="windowText")"},
                                                                  {"a:schemeClr", R"(val="accent2")"},
                                                                  {"a:schemeClr", ""},
                                                                  {"a:prstClr", R"(val="blue")"},
                                                                  {"a:hslClr", R"(val="FF0000")"},
                                                                  {"a:scrgbClr", R"(r="1" g="2")"}})
    EXPECT_FALSE(read_drawing_color(name, attrs, kTheme)) << name << " " << attrs;
}

TEST(DrawingColor, HueSaturationLightness) {
  const Rgb red = hsl_to_rgb(0, 1, 0.5f);
  EXPECT_NEAR(red.r, 1, 1e-6);
  EXPECT_NEAR(red.g, 0, 1e-6);
  EXPECT_NEAR(red.b, 0, 1e-6);
  const Rgb grey = hsl_to_rgb(0.7f, 0, 0.3f);
  EXPECT_EQ(grey, (Rgb{0.3f, 0.3f, 0.3f}));
}

std::optional<Rgb> shape_color(std::string_view xml) {
  const XmlNode root = build_xml_tree(xml);
  return read_shape_color(root.children, kTheme);
}

TEST(DrawingColor, ModifiersApplyInOrder) {
  // accent1 (0.2, 0.4, 0.6) has lightness 0.4.
  const auto plain = shape_color(R"(<a:schemeClr val="accent1"/>)");
  expect_rgb(plain, 0.2f, 0.4f, 0.6f);
  // lumMod 0.75 then lumOff 0.25: lightness 0.55, hue and saturation kept.
  const auto lighter =
      shape_color(R"(<a:schemeClr val="accent1"><a:lumMod val="75000"/><a:lumOff val="25000"/></a:schemeClr>)");
  const Rgb want = hsl_to_rgb(7.0f / 12.0f, 0.5f, 0.55f);
  expect_rgb(lighter, want.r, want.g, want.b);
  expect_rgb(shape_color(R"(<a:srgbClr val="804020"><a:shade val="50000"/></a:srgbClr>)"), 64 / 255.0f, 32 / 255.0f,
             16 / 255.0f);
  expect_rgb(shape_color(R"(<a:srgbClr val="000000"><a:tint val="25000"/></a:srgbClr>)"), 0.75f, 0.75f, 0.75f);
  // No val counts 1; a negative offset counts 0; alpha is ignored.
  expect_rgb(
      shape_color(R"(<a:schemeClr val="accent1"><a:tint/><a:lumOff val="-10000"/><a:alpha val="5000"/></a:schemeClr>)"),
      0.2f, 0.4f, 0.6f);
  // A grey keeps hue and saturation 0 under luminance changes.
  expect_rgb(shape_color(R"(<a:srgbClr val="808080"><a:lumMod val="50000"/></a:srgbClr>)"), 64 / 255.0f, 64 / 255.0f,
             64 / 255.0f);
  // The first colour element decides; a missing theme slot gives no colour.
  EXPECT_FALSE(shape_color(R"(<a:schemeClr val="accent6"/><a:srgbClr val="FF0000"/>)"));
  EXPECT_FALSE(shape_color("text only"));
}

}  // namespace
}  // namespace kavro::convert
