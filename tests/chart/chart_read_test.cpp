#include <gtest/gtest.h>

#include <cmath>

#include "convert/chart/chart.h"

namespace kavro::convert {
namespace {

std::string part(const std::string& plot) {
  return R"(<?xml version="1.0"?><c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:plotArea>)" + plot +
         "</c:plotArea></c:chart></c:chartSpace>";
}

std::string series(const std::string& inner) { return "<c:ser>" + inner + "</c:ser>"; }

std::string values(const std::string& points) {
  return "<c:val><c:numRef><c:numCache>" + points + "</c:numCache></c:numRef></c:val>";
}

std::string pt(const std::string& idx, const std::string& v) {
  return "<c:pt idx=\"" + idx + "\"><c:v>" + v + "</c:v></c:pt>";
}

TEST(ChartRead, KindsAndSwitches) {
  struct Case {
    std::string element;
    std::string switches;
    ChartKind kind;
    bool horizontal;
    bool stacked;
  };
  const Case cases[] = {
      {"c:barChart", R"(<c:barDir val="bar"/><c:grouping val="percentStacked"/>)", ChartKind::bar, true, true},
      {"c:barChart", R"(<c:barDir val="col"/><c:grouping val="clustered"/>)", ChartKind::bar, false, false},
      {"c:doughnutChart", "", ChartKind::pie, false, false},
      {"c:bubbleChart", "", ChartKind::scatter, false, false},
      {"c:radarChart", "", ChartKind::line, false, false},
      {"c:area3DChart", R"(<c:grouping val="stacked"/>)", ChartKind::area, false, true},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(
        part("<" + c.element + ">" + c.switches + series(values(pt("0", "1"))) + "</" + c.element + ">"), {});
    ASSERT_TRUE(chart) << c.element;
    EXPECT_EQ(chart->kind, c.kind) << c.element;
    EXPECT_EQ(chart->horizontal, c.horizontal) << c.element;
    EXPECT_EQ(chart->stacked, c.stacked) << c.element;
    EXPECT_EQ(chart->palette.size(), 6U);
  }
}

TEST(ChartRead, OnlyTheFirstPlotCounts) {
  const auto chart = read_chart(part("<c:barChart>" + series(values(pt("0", "1"))) + "</c:barChart><c:lineChart>" +
                                     series(values(pt("0", "2"))) + series(values(pt("0", "3"))) + "</c:lineChart>"),
                                {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->kind, ChartKind::bar);
  EXPECT_EQ(chart->series.size(), 1U);
}

TEST(ChartRead, PointIndicesAndNumbers) {
  const auto chart = read_chart(
      part("<c:lineChart>" +
           series(values(pt("0", " 1.5 ") + pt("2", "3e1") + pt("10000", "7") + pt("+4", "4") + pt("-1", "-2") +
                         pt("6", "abc")) +
                  "<c:cat><c:strRef><c:strCache>" + pt("1", " spaced ") + "</c:strCache></c:strRef></c:cat>") +
           series("<c:cat><c:strLit>" + pt("0", "only") + "</c:strLit></c:cat>") + "</c:lineChart>"),
      {});
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->series.size(), 2U);
  const auto& v = chart->series[0].values;
  ASSERT_EQ(v.size(), 7U);
  EXPECT_DOUBLE_EQ(v[0], -2);  // idx -1 writes index 0
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_DOUBLE_EQ(v[2], 30);
  EXPECT_DOUBLE_EQ(v[4], 4);
  EXPECT_TRUE(std::isnan(v[6]));
  EXPECT_EQ(chart->series[0].categories, (std::vector<std::string>{"", " spaced "}));
  ASSERT_EQ(chart->series[1].values.size(), 1U);
  EXPECT_TRUE(std::isnan(chart->series[1].values[0]));
}

TEST(ChartRead, TitleNamesAndColours) {
  const std::string title =
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales &amp; "
      "</a:t></a:r><a:r><a:t>costs</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string axis_title =
      "<c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>EUR</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx>";
  const std::string name = "<c:tx><c:strRef><c:strCache>" + pt("0", "North") + "</c:strCache></c:strRef></c:tx>";
  const std::string own = R"(<c:spPr><a:solidFill><a:schemeClr val="accent2"/></a:solidFill></c:spPr>)";
  const std::string outline = R"(<c:spPr><a:ln><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln></c:spPr>)";
  const std::string point = R"(<c:dPt><c:spPr><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></c:spPr></c:dPt>)";
  const ThemeColors theme{{"accent2", Rgb{0.5F, 0.25F, 0}}};
  const auto chart = read_chart(std::string(R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart>)") + title +
                                    "<c:plotArea><c:barChart>" + series(name + own + values(pt("0", "1"))) +
                                    series(outline + values(pt("0", "1"))) + series(point + values(pt("0", "1"))) +
                                    "</c:barChart>" + axis_title + "</c:plotArea></c:chart></c:chartSpace>",
                                theme);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->title, "Sales & costsEUR");
  EXPECT_EQ(chart->series[0].name, "North");
  EXPECT_EQ(chart->series[0].colour, (Rgb{0.5F, 0.25F, 0}));
  EXPECT_EQ(chart->palette[1], (Rgb{0.5F, 0.25F, 0}));
  EXPECT_FALSE(chart->series[1].colour);
  EXPECT_FALSE(chart->series[2].colour);
}

TEST(ChartRead, LimitsAndEmptyParts) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += series(values(pt("0", std::to_string(i))));
  const auto chart = read_chart(part("<c:pieChart>" + many + "</c:pieChart>"), {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->series.size(), 50U);
  EXPECT_DOUBLE_EQ(chart->series[49].values[0], 49);
  EXPECT_FALSE(read_chart(part("<c:barChart><c:barDir val=\"bar\"/></c:barChart>"), {}));
  EXPECT_FALSE(read_chart(part("<c:surfaceChart>" + series(values(pt("0", "1"))) + "</c:surfaceChart>"), {}));
  EXPECT_FALSE(read_chart("", {}));
}

}  // namespace
}  // namespace kavro::convert
