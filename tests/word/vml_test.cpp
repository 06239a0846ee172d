/*
 * Checks the parsers for VML style properties, lengths and colours, including malformed input,
 * which must give no value instead of a guess.
 */
#include "convert/word/vml.h"

#include <gtest/gtest.h>

namespace kavro::convert {
namespace {

TEST(Vml, StyleLengthsAndColours) {
  const std::string style = "WIDTH : 50pt ; Height:20pt;position:absolute;bare";
  EXPECT_EQ(vml_style_property(style, "width"), "50pt");
  EXPECT_EQ(vml_style_property(style, "height"), "20pt");
  // An entry without a colon has no value to return.
  EXPECT_FALSE(vml_style_property(style, "bare"));

  // Results are in points: 2in is 2 * 72 and 100px is 100 * 0.75, while a number without a unit is
  // already points.
  const std::pair<const char*, std::optional<float>> lengths[] = {
      {"2in", 144.0F},    {"1cm", 28.35F},       {"100", 100.0F},         {"100px", 75.0F},
      {" -3pt ", -3.0F},  {"50%", std::nullopt}, {"1e2pt", std::nullopt}, {"4furlong", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, points] : lengths) {
    const auto got = parse_vml_length(text);
    ASSERT_EQ(got.has_value(), points.has_value()) << text;
    if (points) {
      EXPECT_NEAR(*got, *points, 1e-3) << text;
    }
  }

  // Colour names are matched by case, and text after the hex digits, such as " [3]", is ignored.
  const std::pair<const char*, std::optional<Rgb>> colours[] = {
      {"#0f0", Rgb{0, 1, 0}},   {"#00ff00 [3]", Rgb{0, 1, 0}}, {"red", Rgb{1, 0, 0}}, {"Red", std::nullopt},
      {"#12345", std::nullopt}, {"#ggg", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [text, colour] : colours) EXPECT_EQ(parse_vml_color(text), colour) << text;
}

}  // namespace
}  // namespace kavro::convert
