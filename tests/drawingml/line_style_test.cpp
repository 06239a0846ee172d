#include "convert/drawingml/line_style.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// The children of an "a:ln" element, read as the readers do.
LineStyle read_line(const std::string& xml) {
  const std::string text = "<a:ln cap=\"rnd\">" + xml + "</a:ln>";
  LineStyle style;
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind != XmlToken::Kind::start) continue;
    if (token.name == "a:ln") {
      read_line_attrs(token.attributes, style);
    } else {
      read_line_child(token.name, token.attributes, style);
    }
  }
  return style;
}

TEST(LineStyle, DashesScaleWithTheWidthAndStayValid) {
  const ShapePath line = preset_shape_path("line", false, false, 0, 0, 100, 0);
  const std::pair<const char*, const char*> cases[] = {
      // A solid line is stroked exactly as before any style was read.
      {"", "0.00 0.00 m 100.00 0.00 l S"},
      {R"(<a:prstDash val="solid"/>)", "0.00 0.00 m 100.00 0.00 l S"},
      {R"(<a:prstDash val="dash"/>)", "q [8 6] 0 d 1 J 0.00 0.00 m 100.00 0.00 l S Q"},
      {R"(<a:prstDash val="sysDot"/>)", "q [2 2] 0 d 1 J 0.00 0.00 m 100.00 0.00 l S Q"},
      {R"(<a:prstDash val="wavy"/>)", "0.00 0.00 m 100.00 0.00 l S"},
      {R"(<a:custDash><a:ds d="150000" sp="50000"/><a:ds d="100000" sp="100000"/></a:custDash>)",
       "q [3 1 2 2] 0 d 1 J 0.00 0.00 m 100.00 0.00 l S Q"},
      // An all-zero pattern is not a valid dash array: the line stays solid.
      {R"(<a:custDash><a:ds d="0" sp="0"/></a:custDash>)", "0.00 0.00 m 100.00 0.00 l S"},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(stroke_outline(line, read_line(xml), 2, Rgb{}), want) << xml;

  // Without a cap of its own a dashed line keeps flat ends, so short dashes keep their gaps.
  LineStyle no_cap;
  read_line_child("a:prstDash", R"(val="dot")", no_cap);
  EXPECT_EQ(stroke_outline(line, no_cap, 1, Rgb{}), "q [1 3] 0 d 0 J 0.00 0.00 m 100.00 0.00 l S Q");

  LineStyle long_pattern;
  for (int i = 0; i < 40; ++i) read_line_child("a:ds", R"(d="100000" sp="100000")", long_pattern);
  EXPECT_EQ(long_pattern.dash.size(), 16u);
}

TEST(LineStyle, LineEndsSitAtTheirEndsOfOpenPaths) {
  const ShapePath line = preset_shape_path("line", false, false, 0, 0, 100, 0);
  const LineStyle arrow = read_line(R"(<a:tailEnd type="triangle" w="lg" len="sm"/>)");
  EXPECT_EQ(arrow.tail.kind, LineEndKind::triangle);
  EXPECT_EQ(arrow.tail.width, 5);
  EXPECT_EQ(arrow.tail.length, 2);
  // Width 2: a head 4 long and 10 wide at (100, 0); the stroke stops halfway into it.
  EXPECT_EQ(stroke_outline(line, arrow, 2, Rgb{1, 0, 0}),
            "0.00 0.00 m 98.00 0.00 l S q 1.000 0.000 0.000 rg 100.00 0.00 m 96.00 5.00 l 96.00 -5.00 l h f Q");

  // The head is at the first point, pointing away from the second.
  const std::string head = stroke_outline(line, read_line(R"(<a:headEnd type="diamond"/>)"), 1, Rgb{});
  EXPECT_EQ(head,
            "0.00 0.00 m 100.00 0.00 l S q 0.000 0.000 0.000 rg -1.50 0.00 m 0.00 -1.50 l 1.50 0.00 l "
            "0.00 1.50 l h f Q");

  // An open arrow is stroked; a closed outline has no ends.
  EXPECT_NE(stroke_outline(line, read_line(R"(<a:tailEnd type="arrow"/>)"), 1, Rgb{}).find(" S Q"), std::string::npos);
  const ShapePath box = preset_shape_path("rect", false, false, 0, 0, 10, 10);
  EXPECT_EQ(stroke_outline(box, arrow, 2, Rgb{}), "0.00 0.00 10.00 10.00 re S");
}

}  // namespace
}  // namespace kavro::convert
