#include "convert/drawingml/placement.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::convert {
namespace {

TEST(Placement, RotationTurnsClockwiseAboutTheCentre) {
  EXPECT_EQ(read_rotation(R"(rot="5400000")"), 90);
  EXPECT_EQ(read_rotation(R"(rot="-5400000")"), 270);
  EXPECT_EQ(read_rotation(R"(rot="27000000")"), 90);  // 450 degrees
  EXPECT_EQ(read_rotation(R"(rot="x")"), 0);
  EXPECT_EQ(rotation_operator(0, 10, 10), "");
  // A quarter turn clockwise on the page about (10, 20): (x, y) goes to (10 + (y − 20), 20 − (x − 10)).
  EXPECT_EQ(rotation_operator(90, 10, 20), "0.000000 -1.000000 1.000000 0.000000 -10.000 30.000 cm ");
}

TEST(Placement, PicturesAreCroppedMirroredAndClipped) {
  struct Case {
    const char* crop;
    bool flip_h;
    const char* geometry;
    const char* want;
  };
  const Case cases[] = {
      // Uncropped and rectangular: the picture fills its box, nothing clipped.
      {"", false, "rect", "q 100 0 0 50 10 20 cm /Im1 Do Q"},
      // A quarter cut on the left: the whole picture is a third wider and shifted left.
      {R"(l="25000")", false, "rect", "q 10 20 100 50 re W n 133.33333 0 0 50 -23.333332 20 cm /Im1 Do Q"},
      // Negative values leave room: the picture shrinks inside its box.
      {R"(t="-100000")", false, "", "q 10 20 100 50 re W n 100 0 0 25 10 20 cm /Im1 Do Q"},
      // Cutting all of a side is taken as no crop on that axis.
      {R"(l="60000" r="40000")", false, "rect", "q 100 0 0 50 10 20 cm /Im1 Do Q"},
      {"", true, "rect", "q -100 0 0 50 110 20 cm /Im1 Do Q"},
      {"", false, "ellipse",
       "q 110.00 45.00 m 110.00 58.81 87.61 70.00 60.00 70.00 c 32.39 70.00 10.00 58.81 10.00 45.00 c 10.00 31.19 "
       "32.39 20.00 60.00 20.00 c 87.61 20.00 110.00 31.19 110.00 45.00 c h W n 100 0 0 50 10 20 cm /Im1 Do Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_operators("Im1", 10, 20, 100, 50, read_source_rect(c.crop), c.flip_h, false, c.geometry), c.want)
        << c.crop << " " << c.geometry;
  }
}

}  // namespace
}  // namespace kavro::convert
