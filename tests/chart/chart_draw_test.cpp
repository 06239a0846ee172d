#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "convert/chart/chart.h"
#include "convert/chart/chart_internal.h"
#include "convert/pdfout/page_builder.h"
#include "engine_harness.h"
#include "raster.h"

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

// Values at the ends of the doubles' range once made the tick count NaN and
// the drawing endless. Whatever the values, the axis has a few finite ticks,
// labelled in order, and every coordinate written is a number.
TEST(ChartDraw, ExtremeValuesKeepTheAxisFinite) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    ChartKind kind;
    std::vector<std::vector<double>> values;
    bool stacked;
    std::vector<double> x_values;
  };
  const Case cases[] = {
      {ChartKind::bar, {{1e308, -1e308}}, false, {}},
      {ChartKind::line, {{kMax, -kMax}}, false, {}},
      {ChartKind::bar, {{kMax, kMax}, {kMax, 1}, {kMax, -kMax}}, true, {}},
      {ChartKind::area, {{kMax, 2}, {kMax, 3}}, true, {}},
      {ChartKind::line, {{kInf, -kInf, kNan, 4}}, false, {}},
      {ChartKind::bar, {{1e-300, 2e-300}}, false, {}},
      {ChartKind::bar, {{5e-324, -5e-324}}, false, {}},
      {ChartKind::scatter, {{1, 2, 3}}, false, {kMax, -kMax, kInf}},
      {ChartKind::pie, {{kMax, kMax, 1}}, false, {}},
  };
  for (const Case& c : cases) {
    ChartSpec chart = chart_of(c.kind, c.values, c.stacked);
    chart.series[0].x_values = c.x_values;
    const std::string content = draw(chart);
    SCOPED_TRACE(content.substr(0, 300));
    EXPECT_EQ(content.find("inf"), std::string::npos);
    EXPECT_EQ(content.find("nan"), std::string::npos);
    if (c.kind == ChartKind::pie) {
      EXPECT_EQ(count(content, "h f"), 3);  // two halves and a sliver
      continue;
    }
    const auto gridlines = static_cast<std::size_t>(count(content, "0.85 G"));
    EXPECT_GE(gridlines, 2U);
    EXPECT_LE(gridlines, 51U);
    const auto shown = texts(content);
    ASSERT_GE(shown.size(), gridlines);
    for (std::size_t j = 1; j < gridlines; ++j) EXPECT_LT(std::stod(shown[j - 1]), std::stod(shown[j])) << j;
  }
  EXPECT_TRUE(std::isfinite(nice_step(kInf)));
  EXPECT_GT(nice_step(kNan), 0);
  EXPECT_GT(nice_step(0), 0);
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

// Scatter points go by their x values, which the x axis labels with ticks of
// its own; without x values they stand by category.
TEST(ChartDraw, ScatterPlacesPointsByXValue) {
  ChartSpec with_x = chart_of(ChartKind::scatter, {{1, 2}});
  ChartSpec without_x = with_x;
  with_x.series[0].x_values = {10, 20};
  const std::string a = draw(with_x);
  const std::string b = draw(without_x);
  EXPECT_EQ(count(a, " 3 3 re "), 2);
  EXPECT_EQ(count(b, " 3 3 re "), 2);
  EXPECT_NE(a, b);
  const auto shown = texts(a);
  ASSERT_GE(shown.size(), 6U);
  EXPECT_EQ(std::vector<std::string>(shown.end() - 6, shown.end()),
            (std::vector<std::string>{"10", "12", "14", "16", "18", "20"}));
  const auto by_category = texts(b);
  EXPECT_EQ(std::vector<std::string>(by_category.end() - 2, by_category.end()), (std::vector<std::string>{"1", "2"}));
}

struct Placed {
  std::string text;
  double x = 0;
  double y = 0;  // baseline
};

// The texts drawn with where they start.
std::vector<Placed> placed_texts(const std::string& content) {
  std::vector<Placed> out;
  const std::regex shown(R"(([-\d.]+) ([-\d.]+) Td \(([^)]*)\) Tj)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), shown); it != std::sregex_iterator(); ++it) {
    out.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return out;
}

// Tick values read in their axis' format: dates on a scatter chart's x axis
// (serials 44200 to 45000 in steps of 200: 2021-01-04 to 2023-03-15),
// percentages up the value axis; without a format they stay plain.
TEST(ChartDraw, TickValuesInTheirAxisFormat) {
  ChartSpec chart = chart_of(ChartKind::scatter, {{0.1, 0.35}});
  chart.series[0].x_values = {44200, 45000};
  chart.category_axis.format = "yyyy\\-mm\\-dd";
  chart.value_axis.format = "0%";
  const auto shown = texts(draw(chart));
  ASSERT_EQ(shown.size(), 10U);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
            (std::vector<std::string>{"0%", "10%", "20%", "30%", "40%"}));
  EXPECT_EQ(std::vector<std::string>(shown.end() - 5, shown.end()),
            (std::vector<std::string>{"2021-01-04", "2021-07-23", "2022-02-08", "2022-08-27", "2023-03-15"}));
  chart.dates = DateSystem::from_1904;
  EXPECT_EQ(texts(draw(chart)).back(), "2027-03-16");
  chart.category_axis.format.clear();
  chart.value_axis.format.clear();
  const auto plain = texts(draw(chart));
  EXPECT_EQ(plain.front(), "0");
  EXPECT_EQ(plain.back(), "45000");
}

// Multi-level categories: each inner label by its own point, each group
// label by the middle of its points, one line further down (for horizontal
// bars, whose first category is the lowest, left of the inner labels).
TEST(ChartDraw, CategoryGroupsStandUnderTheirPoints) {
  for (const bool horizontal : {false, true}) {
    ChartSpec chart = chart_of(ChartKind::bar, {{5, 7, 6, 9, 8, 4}});
    chart.horizontal = horizontal;
    chart.series[0].categories = {"Q1", "Q2", "Q3", "Q4", "Q1", "Q2"};
    chart.series[0].category_groups = {{"2021", "", "", "", "2022"}};
    std::vector<Placed> quarters;
    std::vector<Placed> years;
    for (const Placed& placed : placed_texts(draw(chart))) {
      if (placed.text.starts_with('Q')) quarters.push_back(placed);
      if (placed.text.starts_with("20")) years.push_back(placed);
    }
    ASSERT_EQ(quarters.size(), 6U) << horizontal;
    ASSERT_EQ(years.size(), 2U) << horizontal;
    // Along the category axis: x for columns, y for bars.
    const auto along = [&](const Placed& p) { return horizontal ? p.y : p.x; };
    const auto across = [&](const Placed& p) { return horizontal ? p.x : p.y; };
    for (std::size_t i = 1; i < quarters.size(); ++i) EXPECT_GT(along(quarters[i]), along(quarters[i - 1]));
    EXPECT_GT(along(years[0]), along(quarters[1]));
    EXPECT_LT(along(years[0]), along(quarters[3]));
    EXPECT_GT(along(years[1]), along(quarters[4]));
    for (const Placed& year : years) EXPECT_LT(across(year), across(quarters[0])) << horizontal;
  }
}

// Category labels that do not fit their band are thinned out evenly, never
// cut: each one shown is whole, every k-th from the first; horizontal bars
// give their labels the room the longest needs.
TEST(ChartDraw, CategoryLabelsAreThinnedNeverCut) {
  struct Case {
    ChartKind kind;
    bool horizontal;
    std::size_t n;
    std::string prefix;  // of each category's name, before its number
  };
  const Case cases[] = {
      {ChartKind::line, false, 50, ""},
      {ChartKind::bar, false, 12, "Region "},
      {ChartKind::bar, false, 3, "Short"},
      {ChartKind::bar, true, 6, "North-western territories "},
  };
  for (const Case& c : cases) {
    ChartSpec chart = chart_of(c.kind, {std::vector<double>(c.n, 40.0)});
    chart.horizontal = c.horizontal;
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= c.n; ++i) names.push_back(c.prefix + std::to_string(i));
    chart.series[0].categories = names;
    std::vector<std::size_t> shown;
    for (const Placed& text : placed_texts(draw(chart))) {
      const auto found = std::find(names.begin(), names.end(), text.text);
      if (found != names.end()) {
        shown.push_back(static_cast<std::size_t>(found - names.begin()));
        continue;
      }
      // Every other text is a tick value; none is a piece of a name.
      EXPECT_TRUE(c.prefix.empty() || text.text.find(c.prefix.substr(0, 3)) == std::string::npos) << text.text;
    }
    ASSERT_GE(shown.size(), 2U) << c.prefix;
    if (c.prefix.empty()) shown.erase(shown.begin(), shown.begin() + 4);  // "10" .. "40", the value ticks
    const std::size_t step = shown[1] - shown[0];
    EXPECT_EQ(shown[0], 0U) << c.prefix;
    for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k] - shown[k - 1], step) << c.prefix;
    EXPECT_GT(shown.back() + step, c.n - 1) << c.prefix;
    if (c.n <= 6) {
      EXPECT_EQ(step, 1U) << c.prefix;
    }
    if (c.n == 50) {
      EXPECT_GT(step, 1U);
    }
  }
}

// Data labels stand where the chart asks: over a column's end, inside a
// stacked one, right of a line's point, on a pie's slice.
TEST(ChartDraw, DataLabelsStandByTheirPoints) {
  const auto label_at = [](const std::string& content, const std::string& text) {
    for (const Placed& placed : placed_texts(content)) {
      if (placed.text == text) return std::optional<Placed>(placed);
    }
    return std::optional<Placed>();
  };
  const auto bar_tops = [](const std::string& content) {
    std::vector<double> tops;
    const std::regex bar(R"(([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) re )");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), bar); it != std::sregex_iterator(); ++it) {
      if (std::stod((*it)[3]) > 5) tops.push_back(std::stod((*it)[2]) + std::stod((*it)[4]));
    }
    return tops;
  };
  ChartSpec bars = chart_of(ChartKind::bar, {{30, 45}});
  bars.series[0].labels = {"30 t", "45 t"};
  std::string content = draw(bars);
  auto tops = bar_tops(content);
  ASSERT_EQ(tops.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto label = label_at(content, bars.series[0].labels[i]);
    ASSERT_TRUE(label);
    EXPECT_GT(label->y, tops[i]);
    EXPECT_LT(label->y, tops[i] + 12);
  }
  bars.series[0].label_position = LabelPosition::centre;
  content = draw(bars);
  tops = bar_tops(content);
  ASSERT_EQ(tops.size(), 2U);
  EXPECT_LT(label_at(content, "45 t")->y, tops[1] - 10);

  ChartSpec line = chart_of(ChartKind::line, {{1, 2}});
  line.series[0].labels = {"", "two"};
  content = draw(line);
  EXPECT_FALSE(label_at(content, ""));
  const auto two = label_at(content, "two");
  ASSERT_TRUE(two);
  EXPECT_GT(two->x, 280);  // right of the second point, at three quarters of the plot

  ChartSpec pie = chart_of(ChartKind::pie, {{3, 1}});
  pie.series[0].labels = {"75%", "25%"};
  content = draw(pie);
  const auto big = label_at(content, "75%");
  const auto small = label_at(content, "25%");
  ASSERT_TRUE(big && small);
  // Clockwise from noon: the big slice's middle lies right of the centre.
  EXPECT_GT(big->x, 200);
  EXPECT_LT(small->x, 200);
}

// A chart drawn alone on a 400 × 300 page: its pixels at 72 dpi (one pixel a
// point, rows from the top) and its text as pdftotext reads it.
struct Rendered {
  test::Raster raster;
  std::string text;
};

Rendered render(const ChartSpec& chart) {
  PdfOutput output;
  PageContent page{.content = {}, .xobjects = {}, .width = 400, .height = 300};
  draw_chart(page.content, output.font_subsets(), chart, 0, 0, 400, 300);
  EXPECT_TRUE(add_page(output, std::move(page)).has_value());
  const std::string path = test::make_temp_dir() + "/chart.pdf";
  EXPECT_TRUE(finish_output(output, path).has_value());
  return {test::render_page(path, 1), test::command_output("pdftotext '" + path + "' -")};
}

constexpr Rgb kRed{1, 0, 0};
constexpr Rgb kBlue{0, 0, 1};

// Red then blue series.
ChartSpec red_and_blue(ChartKind kind, std::vector<double> red, std::vector<double> blue) {
  ChartSpec chart = chart_of(kind, {std::move(red), std::move(blue)}, true);
  chart.series[0].colour = kRed;
  chart.series[1].colour = kBlue;
  return chart;
}

// Rows (from the top) of the pixels of one column that pass the test.
std::vector<int> rows_where(const test::Raster& raster, int x, bool (test::Raster::*test)(int, int) const) {
  std::vector<int> rows;
  for (int y = 0; y < raster.height; ++y) {
    if ((raster.*test)(x, y)) rows.push_back(y);
  }
  return rows;
}

// Stacked series sit on one another: the upper series' band lies wholly above
// the lower one's, which stays in sight, each as tall as its value.
TEST(ChartRender, StackedSeriesSitOnOneAnother) {
  for (const ChartKind kind : {ChartKind::area, ChartKind::bar}) {
    const Rendered drawn = render(red_and_blue(kind, {2, 2, 2}, {3, 3, 3}));
    const std::vector<int> red = rows_where(drawn.raster, 204, &test::Raster::is_reddish);
    const std::vector<int> blue = rows_where(drawn.raster, 204, &test::Raster::is_bluish);
    ASSERT_FALSE(red.empty()) << static_cast<int>(kind);
    ASSERT_FALSE(blue.empty()) << static_cast<int>(kind);
    EXPECT_LT(blue.back(), red.front()) << static_cast<int>(kind);
    EXPECT_NEAR(static_cast<double>(blue.size()) / static_cast<double>(red.size()), 1.5, 0.1) << static_cast<int>(kind);
  }
}

// Stacked to 100 %, every category reaches the plot's top (4 points below the
// box's top edge), whatever its total, and the value axis reads in percent.
TEST(ChartRender, PercentStacksReachThePlotTop) {
  for (const ChartKind kind : {ChartKind::bar, ChartKind::area, ChartKind::line}) {
    ChartSpec chart = red_and_blue(kind, {1, 6}, {1, 2});
    chart.percent = true;
    const Rendered drawn = render(chart);
    for (const auto& [from, to] : {std::pair{0, 200}, std::pair{200, 400}}) {
      int top = drawn.raster.height;
      for (int x = from; x < to; ++x) {
        const std::vector<int> blue = rows_where(drawn.raster, x, &test::Raster::is_bluish);
        if (!blue.empty()) top = std::min(top, blue.front());
      }
      EXPECT_NEAR(top, 4, 2) << static_cast<int>(kind) << " from " << from;
    }
    EXPECT_NE(drawn.text.find("100%"), std::string::npos) << drawn.text;
    EXPECT_NE(drawn.text.find("60%"), std::string::npos) << drawn.text;
  }
}

// A scatter series with a line has line pixels between its markers; one
// without has none there.
TEST(ChartRender, ScatterLinesJoinTheMarkers) {
  for (const bool line : {true, false}) {
    ChartSpec chart = chart_of(ChartKind::scatter, {{0, 10}});
    chart.series[0].x_values = {0, 10};
    chart.series[0].colour = kRed;
    chart.series[0].line = line;
    const Rendered drawn = render(chart);
    const int between = drawn.raster.count(120, 80, 280, 220, &test::Raster::is_reddish);
    if (line) {
      EXPECT_GT(between, 100);
    } else {
      EXPECT_EQ(between, 0);
    }
    // The two markers, at the plot's corners.
    EXPECT_GT(drawn.raster.count(0, 200, 100, 300, &test::Raster::is_reddish), 4) << line;
    EXPECT_GT(drawn.raster.count(300, 0, 400, 100, &test::Raster::is_reddish), 4) << line;
  }
}

enum class Side { left, right, top, bottom };

// A reversed category axis puts the first category on the other side, a
// reversed value axis grows the bars from the other side. Unreversed, a
// category axis runs from the value axis' origin: left to right, or bottom up
// for horizontal bars.
TEST(ChartRender, ReversedAxesDrawFromTheFarEnd) {
  struct Case {
    bool horizontal;
    bool categories_reversed;
    bool values_reversed;
    Side first;   // where the first (long) bar stands
    Side origin;  // where the bars start
  };
  const Case cases[] = {
      {false, false, false, Side::left, Side::bottom}, {false, true, false, Side::right, Side::bottom},
      {false, false, true, Side::left, Side::top},     {true, false, false, Side::bottom, Side::left},
      {true, true, false, Side::top, Side::left},      {true, false, true, Side::bottom, Side::right},
  };
  const auto opposite = [](Side side) {
    switch (side) {
      case Side::left:
        return Side::right;
      case Side::right:
        return Side::left;
      case Side::top:
        return Side::bottom;
      case Side::bottom:
        return Side::top;
    }
    return side;
  };
  for (const Case& c : cases) {
    ChartSpec chart = chart_of(ChartKind::bar, {{4, 1, 1}});
    chart.series[0].colour = kRed;
    chart.horizontal = c.horizontal;
    chart.category_axis.reversed = c.categories_reversed;
    chart.value_axis.reversed = c.values_reversed;
    const test::Raster raster = render(chart).raster;
    // Red pixels in the part of the page on the given sides.
    const auto red = [&](std::initializer_list<Side> sides) {
      int x0 = 0, y0 = 0, x1 = 400, y1 = 300;
      for (const Side side : sides) {
        if (side == Side::left) x1 = 200;
        if (side == Side::right) x0 = 200;
        if (side == Side::top) y1 = 150;
        if (side == Side::bottom) y0 = 150;
      }
      return raster.count(x0, y0, x1, y1, &test::Raster::is_reddish);
    };
    const std::string label =
        std::to_string(c.horizontal) + std::to_string(c.categories_reversed) + std::to_string(c.values_reversed);
    EXPECT_GT(red({c.first}), 2 * red({opposite(c.first)})) << label;
    // The short bars, away from the first, stand at the origin.
    EXPECT_GT(red({opposite(c.first), c.origin}), 2 * red({opposite(c.first), opposite(c.origin)})) << label;
  }
}

// Axis titles stand by their axes: the chart title's band looks the same with
// or without them, the category axis title sits under the plot between the
// category labels and the legend, and the value axis title reads upward along
// the box's left edge, beside the middle of the plot.
TEST(ChartRender, AxisTitlesStandApartFromTheChartTitle) {
  ChartSpec plain = chart_of(ChartKind::bar, {{3, 5}});
  plain.title = "Harvest";
  ChartSpec titled = plain;
  titled.category_axis.title = "Year";
  titled.value_axis.title = "Tonnes";
  const Rendered without = render(plain);
  const Rendered with = render(titled);
  const auto band = [](const test::Raster& raster, int y0, int y1) {
    return raster.rgb.substr(static_cast<std::size_t>(y0 * raster.width * 3),
                             static_cast<std::size_t>((y1 - y0) * raster.width * 3));
  };
  EXPECT_TRUE(band(with.raster, 0, 18) == band(without.raster, 0, 18));
  EXPECT_GT(without.raster.count(0, 0, 400, 18, &test::Raster::is_ink), 50);
  const auto ink = [](const Rendered& drawn, int x0, int y0, int x1, int y1) {
    return drawn.raster.count(x0, y0, x1, y1, &test::Raster::is_ink);
  };
  EXPECT_GT(ink(with, 186, 268, 214, 284), 10);
  EXPECT_EQ(ink(without, 186, 268, 214, 284), 0);
  EXPECT_GT(ink(with, 0, 130, 9, 160), 20);
  EXPECT_EQ(ink(without, 0, 130, 9, 160), 0);
  EXPECT_EQ(with.text.substr(0, with.text.find('\n')), "Harvest") << with.text;
  EXPECT_NE(with.text.find("Year"), std::string::npos) << with.text;
}

}  // namespace
}  // namespace kavro::convert
