// Appearance content and geometry of the pen, signature, note, stamp, shape
// and measurement annotations, before anything reaches a document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fonts/winansi.h"
#include "pdf/annot/ink.h"
#include "pdf/annot/measure.h"
#include "pdf/annot/note_stamp.h"
#include "pdf/annot/shape.h"

namespace kavro::pdf {
namespace {

using ipc::Point;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Numbers, ShortestFixedFormWithoutExponent) {
  EXPECT_EQ(number_text(1), "1");
  EXPECT_EQ(number_text(0.84F), "0.84");
  EXPECT_EQ(number_text(-0.0F), "-0");
  EXPECT_EQ(number_text(1e-7F), "0.0000001");
  EXPECT_EQ(number_text(14400), "14400");
  EXPECT_EQ(Content().fixed2(3).fixed2(2.5F).fixed2(1.006F).text(), "3.00 2.50 1.01 ");
}

TEST(Pen, WidthOpacityAndPressure) {
  ipc::ann::Pen pen;
  pen.pts = {Point{10, 20}, Point{30, 40}, Point{50, 20}};
  pen.color = "#ff0000";
  struct Case {
    float width, opacity;
    std::vector<float> pressure;
    float used_width, used_opacity;
    std::string content_tail;
  };
  const Case cases[] = {
      {0, 1, {}, 2, 1, "2 w 10 80 m 30 60 l 50 80 l S"},
      {-3, 0, {}, 2, 1, "2 w 10 80 m 30 60 l 50 80 l S"},
      {55, 1.5F, {}, 40, 1, "40 w 10 80 m 30 60 l 50 80 l S"},
      {std::numeric_limits<float>::infinity(), 0.5F, {}, 2, 0.5F, "2 w 10 80 m 30 60 l 50 80 l S"},
      // One entry short, or a NaN: drawn without pressure.
      {10, 1, {1, 1}, 10, 1, "10 w 10 80 m 30 60 l 50 80 l S"},
      {10, 1, {1, kNaN, 1}, 10, 1, "10 w 10 80 m 30 60 l 50 80 l S"},
      // Both ends at 1: 10 x 1.65; both at 0: 3.5; clamped from 7 and -2.
      {10, 1, {1, 1, 0}, 10, 1, "16.5 w 10 80 m 30 60 l S 10 w 30 60 m 50 80 l S "},
      {10, 1, {7, 0, -2}, 10, 1, "10 w 10 80 m 30 60 l S 3.5 w 30 60 m 50 80 l S "},
  };
  for (const auto& c : cases) {
    pen.width = c.width;
    pen.opacity = c.opacity;
    pen.pressure = c.pressure;
    const auto ink = lay_out_pen(pen, 0, 100);
    ASSERT_TRUE(ink) << c.content_tail;
    EXPECT_EQ(ink->content, "1 0 0 RG 1 J 1 j " + c.content_tail);
    EXPECT_EQ(ink->width, c.used_width);
    EXPECT_EQ(ink->opacity, c.used_opacity);
    const float a = ink->content.find(" S ") != std::string::npos ? 1.7F * c.used_width : c.used_width;
    EXPECT_EQ(ink->rect, (BoxF{10 - a, 60 - a, 50 + a, 80 + a})) << c.content_tail;
    EXPECT_EQ(ink->ink_list, (std::vector<std::vector<float>>{{10, 80, 30, 60, 50, 80}}));
  }
}

TEST(Pen, InvalidItemsAreDropped) {
  ipc::ann::Pen pen;
  pen.pts = {Point{10, 20}};
  EXPECT_FALSE(lay_out_pen(pen, 0, 100)) << "one point";
  pen.pts = {Point{10, 20}, Point{14400, -14400}};
  EXPECT_TRUE(lay_out_pen(pen, 0, 100));
  pen.pts = {Point{10, 20}, Point{14400.5F, 0}};
  EXPECT_FALSE(lay_out_pen(pen, 0, 100));
  pen.pts = {Point{10, kNaN}, Point{1, 2}};
  EXPECT_FALSE(lay_out_pen(pen, 0, 100));
  pen.pts.assign(kMaxPenPoints + 1, Point{1, 2});
  EXPECT_FALSE(lay_out_pen(pen, 0, 100));
  // Default colour for anything but #rrggbb.
  pen.pts = {Point{0, 0}, Point{1, 1}};
  for (const char* text : {"red", "#ff000", "#ff0000ff", ""}) {
    pen.color = text;
    EXPECT_EQ(lay_out_pen(pen, 0, 0)->content.substr(0, 15), "0.9 0.2 0.16 RG") << text;
  }
}

TEST(Signature, StrokesArePlacedInTheBoxWithTwoDecimals) {
  ipc::ann::Sg sg;
  sg.x = 100;
  sg.y = 50;
  sg.w = 200;
  sg.h = 80;
  sg.strokes = {{Point{0, 0}, Point{0.5F, 0.25F}, Point{1.4F, -0.2F}}, {Point{0.3F, 0.3F}}, {Point{1, 1}, Point{0, 1}}};
  const auto ink = lay_out_signature(sg, 10, 700);
  ASSERT_TRUE(ink);
  // Box: left 110, top 650; (1.4, -0.2) clamps to the right and top edges.
  EXPECT_EQ(ink->content,
            "0.05 0.1 0.45 RG 1.6 w 1 J 1 j 110.00 650.00 m 210.00 630.00 l 310.00 650.00 l S "
            "310.00 570.00 m 110.00 570.00 l S ");
  EXPECT_EQ(ink->ink_list.size(), 2U) << "the one-point stroke is left out";
  EXPECT_EQ(ink->rect, (BoxF{109, 569, 311, 651}));
  EXPECT_EQ(ink->width, 1.6F);

  sg.strokes = {{Point{0, 0}}, {Point{1, 1}}};
  EXPECT_FALSE(lay_out_signature(sg, 0, 700)) << "no stroke of two points";
  sg.strokes = {{Point{0, 0}, Point{kNaN, 1}}};
  EXPECT_FALSE(lay_out_signature(sg, 0, 700));
  sg.strokes = {std::vector<Point>(kMaxSignaturePoints + 1, Point{0.5F, 0.5F})};
  EXPECT_FALSE(lay_out_signature(sg, 0, 700));
  sg.strokes = {{Point{0, 0}, Point{1, 1}}};
  sg.w = 0;
  EXPECT_FALSE(lay_out_signature(sg, 0, 700));
}

TEST(Note, IconAndCleanedText) {
  ipc::ann::Nt nt;
  nt.x = 10;
  nt.y = 20;
  nt.text = "Bonjour\x01 ici";
  const auto note = lay_out_note(nt, 0, 100);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text, "Bonjour ici");
  EXPECT_EQ(note->rect, (BoxF{10, 60, 30, 80}));
  EXPECT_EQ(note->content,
            "1 0.84 0.04 rg 0.25 0.22 0.1 RG 0.8 w 10.5 66 m 10.5 79.5 l 29.5 79.5 l 29.5 66 l 19 66 l 15 61 l "
            "16.5 66 l h B 0.25 0.22 0.1 RG 1 w 14 75 m 25.5 75 l S 14 72 m 25.5 72 l S 14 69 m 21 69 l S");

  nt.text = "\x01\x02\x7f\u0085";
  EXPECT_FALSE(lay_out_note(nt, 0, 100));
  nt.text = std::string(2500, 'a');
  EXPECT_EQ(lay_out_note(nt, 0, 100)->text.size(), 2000U);
}

TEST(Stamp, UpperCasedTextSizesTheFrame) {
  struct Case {
    std::string text, tone, shown;
    float width;
    std::string color;
    std::string squeeze;
  };
  const Case cases[] = {
      {"approved", "ok", "APPROVED", 100, "0.1 0.55 0.25", ""},
      {"straße", "no", "STRASSE", 90, "0.8 0.15 0.15", ""},
      {"ελλάδα", "", "ΕΛΛΆΔΑ", 80, "0.15 0.35 0.8", ""},
      {std::string(30, 'x'), "?", std::string(24, 'X'), 260, "0.15 0.35 0.8", ""},
      {"a(b)\\", "ok", "A(B)\\", 70, "0.1 0.55 0.25", ""},
      // Ten capital W at 14 points are 132.16 wide: the frame stays as
      // placed and the line is squeezed into its 100 points.
      {"wwwwwwwwww", "", "WWWWWWWWWW", 120, "0.15 0.35 0.8", "75.665855 Tz "},
      // "NO" is 21 points wide.
      {"no", "no", "NO", 40, "0.8 0.15 0.15", "95.2381 Tz "},
  };
  for (const auto& c : cases) {
    ipc::ann::St st;
    st.x = 5;
    st.y = 10;
    st.text = c.text;
    st.tone = c.tone;
    const auto stamp = lay_out_stamp(st, 0, 500);
    ASSERT_TRUE(stamp) << c.text;
    EXPECT_EQ(stamp->text, c.shown);
    EXPECT_EQ(stamp->width, c.width) << c.text;
    EXPECT_EQ(stamp->rect, (BoxF{5, 458, 5 + c.width, 490}));
    // Text WinAnsi cannot show is set in an embedded face, not the standard one.
    if (!fonts::winansi_encodable(c.shown)) {
      EXPECT_EQ(stamp->content.find("/Hb "), std::string::npos) << c.text;
      continue;
    }
    const std::string head = "q " + c.color + " RG 2 w 2 2 " + number_text(c.width - 4) + " 28 re S Q BT /Hb 14 Tf " +
                             c.color + " rg " + c.squeeze + "10 10 Td (";
    EXPECT_EQ(stamp->content.substr(0, head.size()), head) << c.text;
    EXPECT_EQ(stamp->content.substr(stamp->content.size() - 7), ") Tj ET");
  }
  ipc::ann::St st;
  st.text = "a(b)\\";
  EXPECT_NE(lay_out_stamp(st, 0, 0)->content.find("(A\\(B\\)\\\\)"), std::string::npos);
  st.text = "\t\n";
  EXPECT_FALSE(lay_out_stamp(st, 0, 0));
}

ipc::ann::Sh shape(std::string kind, float x, float y, float w, float h) {
  ipc::ann::Sh sh;
  sh.shape = std::move(kind);
  sh.x = x;
  sh.y = y;
  sh.w = w;
  sh.h = h;
  sh.stroke = "#000000";
  sh.width = 2;
  return sh;
}

TEST(Shape, BoxesPathsAndDrops) {
  // A drag to the left gives the same box as the drag from its left edge.
  const auto left = lay_out_shape(shape("rect", 100, 100, -50, 30), 0, 500);
  const auto right = lay_out_shape(shape("rect", 50, 100, 50, 30), 0, 500);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->content, right->content);
  EXPECT_EQ(left->content, "0 0 0 RG 2 w 1 J 1 j 50 370 50 30 re S");
  EXPECT_EQ(left->rect, (BoxF{48, 368, 102, 402}));
  EXPECT_EQ(left->subtype, "Square");

  EXPECT_FALSE(lay_out_shape(shape("rect", 0, 0, 0.5F, 0.5F), 0, 500));
  EXPECT_FALSE(lay_out_shape(shape("rect", 0, 0, 14401, 10), 0, 500));
  EXPECT_FALSE(lay_out_shape(shape("rect", kNaN, 0, 10, 10), 0, 500));
  // 1.5 x 0 is a flat box: drawn, but never hatched.
  auto flat = shape("rect", 0, 0, 1.5F, 0);
  flat.hatch = "vertical";
  EXPECT_EQ(lay_out_shape(flat, 0, 500)->content, "0 0 0 RG 2 w 1 J 1 j 0 500 1.5 0 re S");

  auto line = shape("line", 0, 0, 100, 0);
  line.stroke.clear();
  EXPECT_FALSE(lay_out_shape(line, 0, 500)) << "a line without outline";
  auto bare = shape("rect", 0, 0, 10, 10);
  bare.stroke.clear();
  EXPECT_FALSE(lay_out_shape(bare, 0, 500)) << "nothing to paint";
  bare.stroke = "#000000";
  bare.width = 0;
  EXPECT_FALSE(lay_out_shape(bare, 0, 500)) << "an outline of width 0 alone";

  auto hexagon = shape("hexagon", 0, 0, 10, 10);
  hexagon.hatch = "cross";
  const auto square = lay_out_shape(hexagon, 0, 100);
  EXPECT_EQ(square->subtype, "Square");
  EXPECT_EQ(square->content.find(" W n"), std::string::npos) << "no hatch outside the table";
}

TEST(Shape, FillOutlineWidthAndDash) {
  auto sh = shape("rect", 0, 0, 10, 10);
  sh.fill = "#ffffff";
  sh.width = 0;
  const auto filled = lay_out_shape(sh, 0, 100);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->content, "1 1 1 rg 0 90 10 10 re f 0 0 0 RG 0 w 1 J 1 j ");
  EXPECT_EQ(filled->line_width, 0);

  struct Case {
    std::string dash;
    float width;
    std::string text;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"dash", 2, "[8 6] 0 d ", {8, 6}},
      {"dash", 0.5F, "[4 3] 0 d ", {4, 3}},
      {"dot", 2, "[0 5] 0 d ", {0, 5}},
      {"dashdot", 1, "[5 2.5 0 2.5] 0 d ", {5, 2.5F, 0, 2.5F}},
      {"wavy", 2, "", {}},
  };
  for (const auto& c : cases) {
    sh = shape("ellipse", 0, 0, 10, 10);
    sh.dash = c.dash;
    sh.width = c.width;
    const auto drawn = lay_out_shape(sh, 0, 100);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->dash, c.values) << c.dash;
    EXPECT_NE(drawn->content.find("1 J 1 j " + c.text + "10 95 m "), std::string::npos) << drawn->content;
  }
  // Width rules: negative and not-a-number give 2, 55 is capped at 40.
  for (const auto& [given, used] : {std::pair{-1.0F, 2.0F}, {kNaN, 2.0F}, {55.0F, 40.0F}, {0.5F, 0.5F}}) {
    sh = shape("rect", 0, 0, 10, 10);
    sh.width = given;
    EXPECT_EQ(lay_out_shape(sh, 0, 100)->line_width, used);
  }
}

TEST(Shape, HatchCountsStayBounded) {
  struct Case {
    std::string hatch;
    float side;
    std::size_t lines;  // "m" operators, or "re" for dots
    std::string first;
  };
  const Case cases[] = {
      {"vertical", 100, 17, "q 0 0 100 100 re W n 0 0 0 RG 0 0 0 rg 0.6 w 3 0 m 3 100 l 9 0 m"},
      {"vertical", 4000, 200, "q 0 0 4000 4000 re W n 0 0 0 RG 0 0 0 rg 0.6 w 10 0 m 10 4000 l "},
      {"horizontal", 100, 17, "q 0 0 100 100 re W n 0 0 0 RG 0 0 0 rg 0.6 w 0 3 m 100 3 l "},
      {"diagonal", 100, 24, "q 0 0 100 100 re W n 0 0 0 RG 0 0 0 rg 0.6 w -100 0 m 0 100 l "},
      {"cross", 100, 48, "q 0 0 100 100 re W n 0 0 0 RG 0 0 0 rg 0.6 w -100 0 m 0 100 l "},
      {"dots", 60, 100, "q 0 0 60 60 re W n 0 0 0 RG 0 0 0 rg 0.6 w 2.4 2.4 1.2 1.2 re "},
      // A large shape keeps its dots across its whole width (100 per row).
      {"dots", 14400, 10000, "q 0 0 14400 14400 re W n 0 0 0 RG 0 0 0 rg 0.6 w 71.4 71.4 1.2 1.2 re "},
  };
  for (const auto& c : cases) {
    auto sh = shape("rect", 0, 0, c.side, c.side);
    sh.stroke.clear();
    sh.hatch = c.hatch;
    const auto drawn = lay_out_shape(sh, 0, c.side);
    ASSERT_TRUE(drawn) << c.hatch;
    EXPECT_EQ(drawn->content.substr(0, c.first.size()), c.first) << c.hatch << " " << c.side;
    const std::string body = drawn->content.substr(drawn->content.find("0.6 w"));
    const std::size_t marks = c.hatch == "dots" ? count(body, " re ") : count(body, " m ");
    EXPECT_EQ(marks, c.lines) << c.hatch << " " << c.side;
    EXPECT_EQ(drawn->content.substr(drawn->content.size() - 4), c.hatch == "dots" ? "f Q " : "S Q ");
  }
  // The last dot of a large shape's row lies near its right edge.
  auto sh = shape("rect", 0, 800, 800, 100);
  sh.hatch = "dots";
  const auto wide = lay_out_shape(sh, 0, 800);
  EXPECT_NE(wide->content.find(" 795.4 "), std::string::npos) << "dots reach x = 800";
}

TEST(Shape, PolygonsLinesAndArrows) {
  const auto triangle = lay_out_shape(shape("triangle", 0, 0, 100, 50), 0, 100);
  EXPECT_EQ(triangle->subtype, "Polygon");
  EXPECT_EQ(triangle->vertices, (std::vector<float>{50, 100, 100, 50, 0, 50}));
  EXPECT_EQ(triangle->content, "0 0 0 RG 2 w 1 J 1 j 50 100 m 100 50 l 0 50 l h S");
  EXPECT_EQ(lay_out_shape(shape("star", 0, 0, 100, 100), 0, 100)->vertices.size(), 20U);
  EXPECT_EQ(lay_out_shape(shape("ellipse", 0, 0, 100, 50), 0, 100)->subtype, "Circle");

  for (const auto& [width, head] : {std::pair{1.0F, 8.0F}, {3.0F, 12.0F}}) {
    auto arrow = shape("arrow", 0, 0, 100, 0);
    arrow.width = width;
    const auto drawn = lay_out_shape(arrow, 0, 100);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->subtype, "Line");
    EXPECT_TRUE(drawn->arrow);
    EXPECT_EQ(drawn->line, (std::array<float, 4>{0, 100, 100, 100}));
    const std::string tail = number_text(100 - head) + " " + number_text(100 - head / 2) + " m 100 100 l " +
                             number_text(100 - head) + " " + number_text(100 + head / 2) + " l S ";
    EXPECT_EQ(drawn->content.substr(drawn->content.size() - tail.size()), tail);
    EXPECT_EQ(drawn->rect, (BoxF{-8 - width, 92 - width, 108 + width, 108 + width}));
  }
}

TEST(Measure, KindsPointsTicksAndLabel) {
  ipc::ann::Me me;
  me.kind = "dist";
  me.pts = {Point{100, 100}, Point{200, 100}};
  me.label = "10 cm";
  me.lx = 140;
  me.ly = 90;
  const auto dist = lay_out_measure(me, 0, 200);
  ASSERT_TRUE(dist);
  EXPECT_EQ(dist->subtype, "Line");
  EXPECT_EQ(dist->intent, "LineDimension");
  EXPECT_FLOAT_EQ(label_width("10 cm"), 24.507F);
  EXPECT_EQ(dist->content,
            "0.9 0.2 0.16 RG 1.2 w 1 J 1 j 100 100 m 200 100 l S 100 96 m 100 104 l S 200 96 m 200 104 l S "
            "1 1 1 rg 138 98 28.507 13 re f BT /Hv 9 Tf 0.9 0.2 0.16 rg 140 101 Td (10 cm) Tj ET");
  EXPECT_EQ(dist->rect, (BoxF{94, 92, 206, 117}));

  struct Case {
    std::string kind;
    std::size_t points;
    bool written;
    std::string intent;
  };
  const Case cases[] = {
      {"dist", 3, false, ""},    {"area", 2, false, ""},
      {"perim", 501, false, ""}, {"perim", 500, true, "PolyLineDimension"},
      {"angle", 3, true, ""},    {"area", 3, true, "PolygonDimension"},
      {"radius", 2, false, ""},
  };
  for (const auto& c : cases) {
    me.kind = c.kind;
    me.pts.clear();
    for (std::size_t i = 0; i < c.points; ++i)
      me.pts.push_back(Point{static_cast<float>(i), static_cast<float>(i % 7)});
    const auto drawn = lay_out_measure(me, 0, 200);
    EXPECT_EQ(drawn.has_value(), c.written) << c.kind << " " << c.points;
    if (drawn) {
      EXPECT_EQ(drawn->intent, c.intent);
      EXPECT_EQ(drawn->content.find(" f BT") != std::string::npos, true);
      EXPECT_EQ(drawn->content.find(" h S ") != std::string::npos, c.kind == "area") << "areas close, never fill";
    }
  }

  // A far label stretches the Rect; an empty label still counts its plate.
  me.kind = "dist";
  me.pts = {Point{0, 0}, Point{10, 0}};
  me.label = std::string(80, 'm');
  me.lx = 1000;
  me.ly = 150;
  auto far = lay_out_measure(me, 0, 200);
  EXPECT_EQ(far->label.size(), 60U);
  EXPECT_EQ(far->rect[2], 1000 + label_width(far->label) + 2 + 6);
  EXPECT_EQ(far->rect[3], 206);
  me.label = "\x01";
  far = lay_out_measure(me, 0, 200);
  EXPECT_EQ(far->content.find("BT"), std::string::npos);
  EXPECT_EQ(far->rect[2], 1008);
  me.ly = kNaN;
  EXPECT_FALSE(lay_out_measure(me, 0, 200));
}

}  // namespace
}  // namespace kavro::pdf
