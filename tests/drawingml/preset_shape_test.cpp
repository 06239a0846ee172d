#include "convert/drawingml/preset_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::convert {
namespace {

struct Case {
  const char* name;
  bool flip_h;
  bool flip_v;
  const char* path;
  bool closed;
  ShapeAdjust adjust = {};
};

TEST(PresetShape, OutlinesInABox) {
  const Case cases[] = {
      {"rect", false, false, "10.00 20.00 100.00 50.00 re", true},
      {"frame", false, false, "10.00 20.00 100.00 50.00 re", true},
      {"", false, false, "10.00 20.00 100.00 50.00 re", true},
      // Case matters: a capitalised ellipse is an unknown name.
      {"Ellipse", false, false, "10.00 20.00 100.00 50.00 re", true},
      {"line", false, false, "10.00 70.00 m 110.00 20.00 l", false},
      {"lineInv", true, true, "110.00 20.00 m 10.00 70.00 l", false},
      // Bent and curved connectors run from the upper-left to the lower-right
      // corner through their adjusted elbows.
      {"bentConnector2", false, false, "10.00 70.00 m 110.00 70.00 l 110.00 20.00 l", false},
      {"bentConnector3", false, false, "10.00 70.00 m 60.00 70.00 l 60.00 20.00 l 110.00 20.00 l", false},
      {"bentConnector3", false, false, "10.00 70.00 m 35.00 70.00 l 35.00 20.00 l 110.00 20.00 l", false, {25000.0f}},
      {"bentConnector3", true, false, "110.00 70.00 m 60.00 70.00 l 60.00 20.00 l 10.00 20.00 l", false},
      // Outside its box, as connectors routed around a shape are.
      {"bentConnector4",
       false,
       false,
       "10.00 70.00 m 60.00 70.00 l 60.00 95.00 l 110.00 95.00 l 110.00 20.00 l",
       false,
       {std::nullopt, -50000.0f}},
      {"bentConnector5",
       false,
       true,
       "10.00 20.00 m 20.00 20.00 l 20.00 45.00 l 100.00 45.00 l 100.00 70.00 l 110.00 70.00 l",
       false,
       {10000.0f, std::nullopt, 90000.0f}},
      {"bentConnector9", false, false, "10.00 70.00 m 110.00 20.00 l", false},
      {"curvedConnector2", true, false, "110.00 70.00 m 60.00 70.00 10.00 45.00 10.00 20.00 c", false},
      {"curvedConnector3", false, false,
       "10.00 70.00 m 35.00 70.00 60.00 57.50 60.00 45.00 c 60.00 32.50 85.00 20.00 110.00 20.00 c", false},
      {"curvedConnector4", false, false,
       "10.00 70.00 m 35.00 70.00 60.00 63.75 60.00 57.50 c 60.00 51.25 72.50 45.00 85.00 45.00 c 97.50 45.00 110.00 "
       "32.50 110.00 20.00 c",
       false},
      {"straightConnector1", false, true, "10.00 20.00 m 110.00 70.00 l", false},
      {"triangle", false, false, "10.00 20.00 m 110.00 20.00 l 60.00 70.00 l h", true},
      {"flowChartExtract", false, true, "10.00 70.00 m 110.00 70.00 l 60.00 20.00 l h", true},
      {"rightArrow", true, false,
       "110.00 32.50 m 50.00 32.50 l 50.00 20.00 l 10.00 45.00 l 50.00 70.00 l 50.00 57.50 l "
       "110.00 57.50 l h",
       true},
  };
  for (const Case& c : cases) {
    const ShapePath got = preset_shape_path(c.name, c.flip_h, c.flip_v, 10, 20, 100, 50, c.adjust);
    EXPECT_EQ(got.path, c.path) << c.name;
    EXPECT_EQ(got.closed, c.closed) << c.name;
  }
}

TEST(PresetShape, AdjustmentGuides) {
  ShapeAdjust adjust;
  for (const char* attrs : {R"(name="adj1" fmla="val 12500")", R"(name="adj3" fmla="val -7000")",
                            R"(name="adj2" fmla="*/ w 1 2")", R"(name="other" fmla="val 5")", R"(name="adj2")"})
    read_shape_guide(attrs, adjust);
  EXPECT_EQ(adjust[0], 12500.0f);
  EXPECT_FALSE(adjust[1]);  // a formula other than a value is not evaluated
  EXPECT_EQ(adjust[2], -7000.0f);
  read_shape_guide(R"(name="adj" fmla="val 3")", adjust);
  EXPECT_EQ(adjust[0], 3.0f);
}

TEST(PresetShape, StarStartsAtTheTopCentre) {
  const ShapePath star = preset_shape_path("star5", false, false, 0, 0, 100, 100);
  EXPECT_TRUE(star.path.starts_with("50.00 100.00 m 38.24 66.18 l")) << star.path;
  EXPECT_TRUE(star.path.ends_with(" h"));
  EXPECT_EQ(std::count(star.path.begin(), star.path.end(), 'l'), 9);
}

TEST(PresetShape, EllipseAndRoundedRectangleUseCurves) {
  const ShapePath ellipse = preset_shape_path("ellipse", true, true, 0, 0, 100, 50);
  EXPECT_EQ(ellipse.path,
            "100.00 25.00 m 100.00 38.81 77.61 50.00 50.00 50.00 c 22.39 50.00 0.00 38.81 0.00 "
            "25.00 c 0.00 11.19 22.39 0.00 50.00 0.00 c 77.61 0.00 100.00 11.19 100.00 25.00 c h");

  // A zero-width ellipse collapses to a vertical segment without dividing.
  const ShapePath flat = preset_shape_path("flowChartConnector", false, false, 5, 0, 0, 10);
  EXPECT_EQ(flat.path.find("nan"), std::string::npos);
  EXPECT_TRUE(flat.path.starts_with("5.00 5.00 m 5.00 7.76 5.00 10.00 5.00 10.00 c")) << flat.path;

  // Radius 0.1667 of the short side: 8.335 here.
  const ShapePath round = preset_shape_path("roundRect", false, false, 0, 0, 100, 50);
  EXPECT_TRUE(round.path.starts_with("8.34 0.00 m 91.67 0.00 l 96.27 0.00 100.00 3.73 100.00 8.34 c")) << round.path;
  EXPECT_TRUE(round.path.ends_with(" c h"));
}

}  // namespace
}  // namespace kavro::convert
