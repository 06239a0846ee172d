#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "convert/chart/chart.h"
#include "convert/chart/chart_internal.h"

namespace kavro::convert {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

ChartSpec chart_of(ChartKind kind, std::vector<std::vector<double>> values, bool stacked = false) {
  ChartSpec chart;
  for (int i = 1; i <= 6; ++i) chart_series_color(chart.palette, {}, i);
  chart.kind = kind;
  chart.stacked = stacked;
  for (auto& v : values)
    chart.series.push_back(ChartSeries{.name = "", .categories = {}, .values = v, .x_values = {}, .colour = {}});
  return chart;
}

std::string draw(const ChartSpec& chart) {
  std::string content;
  fonts::FontSubsets subsets;
  draw_chart(content, subsets, chart, 0, 0, 400, 220);
  return content;
}

// The texts drawn, in order.
std::vector<std::string> texts(const std::string& content) {
  std::vector<std::string> out;
  const std::regex shown(R"(\(([^)]*)\) Tj)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), shown); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(ChartScale, NiceStepsAndTickLabels) {
  EXPECT_DOUBLE_EQ(nice_step(1), 0.2);
  EXPECT_DOUBLE_EQ(nice_step(37), 10);
  EXPECT_DOUBLE_EQ(nice_step(15), 5);
  EXPECT_DOUBLE_EQ(nice_step(12), 2.5);
  const std::pair<double, const char*> labels[] = {
      {0.30000000000000004, "0.3"}, {1200, "1200"},     {-0.5, "-0.5"}, {0.25, "0.25"}, {0.999, "1"}, {-20, "-20"},
      {2500000, "2500000"},         {1500.5, "1500.5"}, {-0.0, "0"},
  };
  for (const auto& [value, text] : labels) EXPECT_EQ(tick_label(value), text) << value;
}

TEST(ChartDraw, ValueAxisTicks) {
  struct Case {
    std::vector<double> values;
    std::vector<std::string> ticks;
  };
  const Case cases[] = {
      {{0, 0, 0}, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {{0, 37}, {"0", "10", "20", "30", "40"}},
      {{-3, 12}, {"-5", "0", "5", "10", "15"}},
  };
  for (const Case& c : cases) {
    const auto shown = texts(draw(chart_of(ChartKind::bar, {c.values})));
    ASSERT_GE(shown.size(), c.ticks.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<long>(c.ticks.size())), c.ticks);
  }
}

TEST(ChartDraw, CategoryLabelsDefaultToNumbers) {
  ChartSpec chart = chart_of(ChartKind::line, {{1, 2, 3}});
  const auto shown = texts(draw(chart));
  ASSERT_GE(shown.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(shown.end() - 3, shown.end()), (std::vector<std::string>{"1", "2", "3"}));
  chart.series.push_back(chart.series[0]);
  chart.series[1].categories = {"", "b"};
  const auto named = texts(draw(chart));
  EXPECT_EQ(std::vector<std::string>(named.end() - 3, named.end()), (std::vector<std::string>{"1", "b", "3"}));
}

TEST(ChartDraw, StackedBarsGoBothWaysFromZero) {
  const std::string content = draw(chart_of(ChartKind::bar, {{5}, {-3}}, true));
  // Axis -5..5 step 2.5 in a plot from y 30.55 upward; both bars start at
  // the zero line, one up 5, one down 3.
  const std::regex bar(R"(([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) re f)");
  std::vector<std::array<double, 4>> bars;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), bar); it != std::sregex_iterator(); ++it) {
    bars.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  ASSERT_EQ(bars.size(), 2U);
  const double zero_up = bars[0][1];
  EXPECT_NEAR(bars[1][1] + bars[1][3], zero_up, 0.02);
  EXPECT_NEAR(bars[0][3] / bars[1][3], 5.0 / 3.0, 0.01);
}

TEST(ChartDraw, Pie) {
  const std::string full = draw(chart_of(ChartKind::pie, {{7}}));
  EXPECT_EQ(count(full, " l "), 127 + 1);  // 126 segments, their 127 points, plus the separator
  EXPECT_NE(full.find("1 1 1 RG 0.8 w"), std::string::npos);
  ChartSpec empty = chart_of(ChartKind::pie, {{-1, kNan}});
  empty.title = "Nothing";
  empty.series[0].categories = {"a", "b"};
  const std::string drawn = draw(empty);
  EXPECT_EQ(texts(drawn), (std::vector<std::string>{"Nothing", "a", "b"}));
  EXPECT_EQ(drawn.find(" m "), std::string::npos);
}

TEST(ChartDraw, LegendSkipsEmptyNamesAndStopsAtTheFirstMisfit) {
  ChartSpec chart = chart_of(ChartKind::line, {{1}, {2}, {3}});
  chart.series[0].name = "first";
  chart.series[2].name = std::string(200, 'w');
  std::string content;
  fonts::FontSubsets subsets;
  draw_chart(content, subsets, chart, 0, 0, 60, 220);
  const auto shown = texts(content);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "first"), 1);
  for (const auto& t : shown) EXPECT_EQ(t.find("www"), std::string::npos);
}

TEST(ChartDraw, LongSeriesKeepTheirRangeButDrawAThousandCategories) {
  std::vector<double> values(1500, 1.0);
  values[1400] = 90;
  const std::string content = draw(chart_of(ChartKind::bar, {values}));
  EXPECT_EQ(count(content, " re "), 1000);
  const auto shown = texts(content);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "100"), shown.end());
}

TEST(ChartDraw, ScatterWithoutXValuesPlacesPointsByCategory) {
  ChartSpec with_x = chart_of(ChartKind::scatter, {{1, 2}});
  ChartSpec without_x = with_x;
  with_x.series[0].x_values = {10, 20};
  const std::string a = draw(with_x);
  const std::string b = draw(without_x);
  EXPECT_EQ(count(a, " 3 3 re "), 2);
  EXPECT_EQ(count(b, " 3 3 re "), 2);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kavro::convert
