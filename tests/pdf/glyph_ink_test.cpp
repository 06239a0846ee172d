/*
 * Runs short glyph procedures through glyph_ink and compares the box of what they paint with the
 * expected one. The callback tells which names are images. No result means the extent cannot be
 * told, as for text, forms and shadings, while an empty box means that nothing is painted.
 */
#include "pdf/save/glyph_ink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavro::pdf {
namespace {

TEST(GlyphInk, TheBoxOfWhatAProcedurePaints) {
  struct Case {
    const char* name;
    const char* procedure;
    std::optional<InkBox> ink;
  };
  // The stroke is 10 wide, so it reaches 5 beyond its line on each side: 95 to 305. The curve's
  // control point (100, 100) is doubled and moved by 10 to (210, 200).
  const Case cases[] = {
      {"a bar inside a wider declared box", "600 0 -300 -250 900 900 d1 50 0 400 650 re f",
       InkBox{50, 0, 450, 650, false}},
      {"a stroke, its half width around it", "500 0 d0 10 w 100 100 m 300 100 l S", InkBox{95, 95, 305, 105, false}},
      {"a curve's control points, through a saved transformation",
       "q 2 0 0 2 10 0 cm 0 0 m 50 100 100 0 0 0 c f Q 0 0 m 1 1 l n", InkBox{10, 0, 210, 200, false}},
      {"a bitmap drawn inline", "q 40 0 0 60 5 -10 cm BI /W 1 /H 1 /IM true ID \xff EI Q",
       InkBox{5, -10, 45, 50, false}},
      {"an image by name", "q 30 0 0 30 0 0 cm /Im1 Do Q", InkBox{0, 0, 30, 30, false}},
      {"a path left unpainted, a clip", "500 0 d0 0 0 100 100 re W n", InkBox{}},
      {"a form by name", "/Fm1 Do", std::nullopt},
      {"text", "BT /F1 12 Tf (a) Tj ET", std::nullopt},
      {"a shading", "/Sh1 sh", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto ink = glyph_ink(c.procedure, [](const std::string& name) { return name == "/Im1"; });
    ASSERT_EQ(ink.has_value(), c.ink.has_value()) << c.name;
    if (!ink) continue;
    EXPECT_EQ(ink->empty, c.ink->empty) << c.name;
    if (ink->empty) continue;
    EXPECT_DOUBLE_EQ(ink->left, c.ink->left) << c.name;
    EXPECT_DOUBLE_EQ(ink->bottom, c.ink->bottom) << c.name;
    EXPECT_DOUBLE_EQ(ink->right, c.ink->right) << c.name;
    EXPECT_DOUBLE_EQ(ink->top, c.ink->top) << c.name;
  }
}

}  // namespace
}  // namespace kavro::pdf
