/*
 * Builds small chart parts as XML strings, passes them to read_chart and compares the chart that
 * comes back with the expected kind, series, titles, axes and labels. The helpers nest: points go
 * into a cached value list, the list into a series, the series into a plot, and the plot into a
 * whole chart space. A theme comes second in the call; the tests that need them add a locale and a
 * callback that answers cell references. Most tests run a table of cases through one loop and
 * print the XML of a failing row. The tests share no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "convert/chart/chart.h"

namespace kavro::convert {
namespace {

// Holds the opening tag alone, so whoever uses it must append the closing c:chartSpace. The two
// literals join into one tag, and the space that starts the second one keeps the two namespace
// declarations apart.
const std::string kChartSpace = R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")"
                                R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)";

// Wraps a plot in the smallest complete document. What is passed as after_plot lands beside the
// plot inside c:plotArea, which is where axes and further plots belong. There is no slot for a
// title or a date system, so tests that need those start from kChartSpace themselves or insert
// text into the result.
std::string part(const std::string& plot, const std::string& after_plot = "") {
  return R"(<?xml version="1.0"?>)" + kChartSpace + "<c:chart><c:plotArea>" + plot + after_plot +
         "</c:plotArea></c:chart></c:chartSpace>";
}

std::string series(const std::string& inner) { return "<c:ser>" + inner + "</c:ser>"; }

// Writes a reference with a cache but no c:f formula and no format code. The numbers can therefore
// come from the cache alone, and tests about formats or cell lookups must write their own c:val.
std::string values(const std::string& points) {
  return "<c:val><c:numRef><c:numCache>" + points + "</c:numCache></c:numRef></c:val>";
}

// Takes the index as text rather than as a number so that a test can write forms such as "+4" or
// "-1". Neither argument is escaped, so markup characters in them would change the XML.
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
    bool percent;
  };
  // Several element names fold into one kind: doughnut into pie, bubble into scatter, radar into
  // line and 3-D area into plain area. A barDir of "bar" means horizontal and "col" does not. A
  // grouping of percentStacked sets both stacked and percent, while stacked leaves percent false.
  const Case cases[] = {
      {"c:barChart", R"(<c:barDir val="bar"/><c:grouping val="percentStacked"/>)", ChartKind::bar, true, true, true},
      {"c:barChart", R"(<c:barDir val="col"/><c:grouping val="clustered"/>)", ChartKind::bar, false, false, false},
      {"c:doughnutChart", "", ChartKind::pie, false, false, false},
      {"c:bubbleChart", "", ChartKind::scatter, false, false, false},
      {"c:radarChart", "", ChartKind::line, false, false, false},
      {"c:area3DChart", R"(<c:grouping val="stacked"/>)", ChartKind::area, false, true, false},
  };
  for (const Case& c : cases) {
    // One series with one point is the least a plot needs here, because a plot without series
    // gives no chart at all, as LimitsAndEmptyParts shows.
    const auto chart = read_chart(
        part("<" + c.element + ">" + c.switches + series(values(pt("0", "1"))) + "</" + c.element + ">"), {});
    // The fatal form of the check is needed because the lines below dereference the optional. The
    // element name is streamed so that a failure tells which row of the table broke.
    ASSERT_TRUE(chart) << c.element;
    EXPECT_EQ(chart->kind, c.kind) << c.element;
    EXPECT_EQ(chart->horizontal, c.horizontal) << c.element;
    EXPECT_EQ(chart->stacked, c.stacked) << c.element;
    EXPECT_EQ(chart->percent, c.percent) << c.element;
    // The palette has six colours even though the theme passed in is empty, so code that picks a
    // colour by position does not depend on the theme being filled.
    EXPECT_EQ(chart->palette.size(), 6U);
  }
}

TEST(ChartRead, OnlyTheFirstPlotCounts) {
  // The second plot differs from the first in both kind and series count. Reading the wrong plot
  // would give a line chart with two series, and merging the two would give three series.
  const auto chart = read_chart(part("<c:barChart>" + series(values(pt("0", "1"))) + "</c:barChart><c:lineChart>" +
                                     series(values(pt("0", "2"))) + series(values(pt("0", "3"))) + "</c:lineChart>"),
                                {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->kind, ChartKind::bar);
  EXPECT_EQ(chart->series.size(), 1U);
}

TEST(ChartRead, PointIndicesAndNumbers) {
  // The points probe index and number parsing together. Padding around 1.5 and the exponent in 3e1
  // are accepted, "+4" counts as index 4, and index 10000 is dropped instead of growing the list.
  // The point with index -1 comes after the one with index 0 and overwrites its 1.5 with -2.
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
  // The length is the highest kept index plus one: index 6 gives 7 entries. That point's text
  // "abc" is not a number, yet it still claims its place, as NaN. Index 1 is NaN for another
  // reason: no point was written for it.
  ASSERT_EQ(v.size(), 7U);
  EXPECT_DOUBLE_EQ(v[0], -2);  // idx -1 writes index 0
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_DOUBLE_EQ(v[2], 30);
  EXPECT_DOUBLE_EQ(v[4], 4);
  EXPECT_TRUE(std::isnan(v[6]));
  // A gap in the categories becomes an empty string, where a gap in the values becomes NaN. The
  // spaces around the text survive, unlike those around a number.
  EXPECT_EQ(chart->series[0].categories, (std::vector<std::string>{"", " spaced "}));
  ASSERT_EQ(chart->series[1].values.size(), 1U);
  // A series that has categories but no c:val still gets a value entry, and NaN marks it as
  // missing rather than as zero.
  EXPECT_TRUE(std::isnan(chart->series[1].values[0]));
}

TEST(ChartRead, TitleNamesAndColours) {
  // The title is split over two runs to show that they are joined without a separator: "Sales & "
  // plus "costs" gives "Sales & costs". The space before the first closing tag has to survive and
  // the &amp; entity has to be decoded.
  const std::string title =
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales &amp; "
      "</a:t></a:r><a:r><a:t>costs</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string axis_title =
      "<c:valAx><c:title><c:tx><c:rich><a:p><a:r><a:t>EUR</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx>";
  const std::string name = "<c:tx><c:strRef><c:strCache>" + pt("0", "North") + "</c:strCache></c:strRef></c:tx>";
  // Three fills that look alike but mean different things. The first sits directly in the series'
  // own properties and sets its colour; the next is inside a:ln and paints the outline; the last
  // belongs to a single data point. A search for the first a:solidFill anywhere below the series
  // would take all three.
  const std::string own = R"(<c:spPr><a:solidFill><a:schemeClr val="accent2"/></a:solidFill></c:spPr>)";
  const std::string outline = R"(<c:spPr><a:ln><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln></c:spPr>)";
  const std::string point = R"(<c:dPt><c:spPr><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></c:spPr></c:dPt>)";
  // Supplies a colour for accent2 alone. The same entry is looked for in two places below: through
  // the schemeClr of the first series, and as the second colour of the palette.
  const ThemeColors theme{{"accent2", Rgb{0.5F, 0.25F, 0}}};
  // Written out by hand because c:title has to stand before c:plotArea, a place that part() does
  // not offer. The axis title is put inside the plot area so that it could be confused with the
  // chart's own.
  const auto chart = read_chart(kChartSpace + "<c:chart>" + title + "<c:plotArea><c:barChart>" +
                                    series(name + own + values(pt("0", "1"))) + series(outline + values(pt("0", "1"))) +
                                    series(point + values(pt("0", "1"))) + "</c:barChart>" + axis_title +
                                    "</c:plotArea></c:chart></c:chartSpace>",
                                theme);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->title, "Sales & costs");
  EXPECT_EQ(chart->value_axis.title, "EUR");
  // The category axis has no title in the XML, so neither the chart's title nor the value axis'
  // title may leak into it.
  EXPECT_EQ(chart->category_axis.title, "");
  EXPECT_EQ(chart->series[0].name, "North");
  EXPECT_EQ(chart->series[0].colour, (Rgb{0.5F, 0.25F, 0}));
  EXPECT_EQ(chart->palette[1], (Rgb{0.5F, 0.25F, 0}));
  // The colour is optional, and it stays unset here instead of taking a default. That lets a
  // caller tell a series with its own fill from one that should take a palette colour.
  EXPECT_FALSE(chart->series[1].colour);
  EXPECT_FALSE(chart->series[2].colour);
}

TEST(ChartRead, LimitsAndEmptyParts) {
  std::string many;
  // Each series carries its own position as its value, so the numbers show which ones were kept.
  // Of the 60, the first 50 remain, and the last of those holds 49.
  for (int i = 0; i < 60; ++i) many += series(values(pt("0", std::to_string(i))));
  const auto chart = read_chart(part("<c:pieChart>" + many + "</c:pieChart>"), {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->series.size(), 50U);
  EXPECT_DOUBLE_EQ(chart->series[49].values[0], 49);
  // Two ways to get no chart from well-formed XML: a plot of a known type that has no series, and
  // a plot type that is not read even though it has a series with a value.
  EXPECT_FALSE(read_chart(part("<c:barChart><c:barDir val=\"bar\"/></c:barChart>"), {}));
  EXPECT_FALSE(read_chart(part("<c:surfaceChart>" + series(values(pt("0", "1"))) + "</c:surfaceChart>"), {}));
  EXPECT_FALSE(read_chart("", {}));
}

// Producers name the chart namespaces with c: and a:, with a default
// namespace, or with prefixes of their own; names in another default
// namespace are not taken for them.
TEST(ChartRead, ElementsAreMatchedByNamespace) {
  // The body leaves out the chartSpace element because each case opens it with different namespace
  // declarations. It spells all names with c: and a:, which respelled() then rewrites. The series
  // name is a direct c:v and the values are a c:numLit, so no cached reference is involved.
  const std::string body =
      R"(<c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Yield</a:t></a:r></a:p></c:rich></c:tx></c:title>)"
      R"(<c:plotArea><c:areaChart><c:grouping val="stacked"/><c:ser><c:tx><c:v>North</c:v></c:tx>)"
      R"(<c:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></c:spPr>)"
      R"(<c:val><c:numLit><c:pt idx="0"><c:v>4</c:v></c:pt></c:numLit></c:val></c:ser>)"
      R"(<c:axId val="1"/><c:axId val="2"/></c:areaChart>)"
      R"(<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="maxMin"/></c:scaling></c:catAx>)"
      R"(<c:valAx><c:axId val="2"/><c:title><c:tx><c:rich><a:p><a:r><a:t>t</a:t></a:r></a:p></c:rich></c:tx>)"
      R"(</c:title></c:valAx></c:plotArea></c:chart>)";
  const std::string chart_ns = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  const std::string main_ns = "http://schemas.openxmlformats.org/drawingml/2006/main";
  // Rewrites the prefixes on opening and closing tags and leaves attributes and text alone, since
  // a match has to start with a bracket. With "ns0:" for c, "<c:chart>" becomes "<ns0:chart>";
  // with an empty prefix it becomes "<chart>".
  const auto respelled = [&](const std::string& c, const std::string& a) {
    std::string out = body;
    for (const auto& [from, to] : {std::pair{std::string("c:"), c}, std::pair{std::string("a:"), a}}) {
      for (const std::string& open : {std::string("<"), std::string("</")}) {
        // The position moves past the bracket and the new prefix after each replacement. Without
        // that step the search would never end when a prefix is replaced by itself, as happens
        // when "a:" is kept for the second case: the text just written would match again.
        for (std::size_t at = 0; (at = out.find(open + from, at)) != std::string::npos; at += open.size() + to.size()) {
          out.replace(at, open.size() + from.size(), open + to);
        }
      }
    }
    return out;
  };
  struct Case {
    std::string text;
    bool readable;
  };
  // The same content appears with the usual prefixes, with a default namespace for the chart
  // names, and with invented prefixes. The last row uses familiar local names under a foreign
  // default namespace and has to be refused, which shows that local names alone are not enough.
  const Case cases[] = {
      {kChartSpace + body + "</c:chartSpace>", true},
      {R"(<chartSpace xmlns=")" + chart_ns + R"(" xmlns:a=")" + main_ns + R"(">)" + respelled("", "a:") +
           "</chartSpace>",
       true},
      {R"(<ns0:chartSpace xmlns:ns0=")" + chart_ns + R"(" xmlns:ns1=")" + main_ns + R"(">)" +
           respelled("ns0:", "ns1:") + "</ns0:chartSpace>",
       true},
      // Strict namespaces, declared on the plot area only.
      {R"(<x:chartSpace xmlns:x="http://purl.oclc.org/ooxml/drawingml/chart"><x:chart><x:plotArea)"
       R"( xmlns="http://purl.oclc.org/ooxml/drawingml/chart"><areaChart><grouping val="stacked"/><ser><val>)"
       R"(<numLit><pt idx="0"><v>4</v></pt></numLit></val></ser></areaChart></x:plotArea></x:chart></x:chartSpace>)",
       true},
      {R"(<chartSpace xmlns="http://example.com/other">)" + respelled("", "") + "</chartSpace>", false},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(c.text, {});
    ASSERT_EQ(chart.has_value(), c.readable) << c.text;
    // The refused case has nothing more to compare, and the lines below dereference the chart.
    if (!chart) continue;
    EXPECT_EQ(chart->kind, ChartKind::area);
    EXPECT_TRUE(chart->stacked);
    ASSERT_EQ(chart->series.size(), 1U);
    EXPECT_DOUBLE_EQ(chart->series[0].values[0], 4);
    // The strict case is a shorter document with just a grouping and one value, so it has no
    // title, axes, name or colour to compare. It is recognised by a piece of its namespace
    // address.
    if (c.text.find("purl") != std::string::npos) continue;
    EXPECT_EQ(chart->title, "Yield") << c.text;
    EXPECT_EQ(chart->value_axis.title, "t") << c.text;
    EXPECT_TRUE(chart->category_axis.reversed) << c.text;
    EXPECT_EQ(chart->series[0].name, "North") << c.text;
    EXPECT_EQ(chart->series[0].colour, (Rgb{1, 0, 0})) << c.text;
  }
}

// The plot names its axes by id, category (or x) axis first; axes written in
// another order, or without ids, are still told apart.
TEST(ChartRead, AxesTitlesAndDirections) {
  const std::string ser = series(values(pt("0", "1")));
  // Builds an axis with an id, a direction and a title. The title and the direction are chosen per
  // axis, so a swap of the two axes shows up in both fields.
  const auto axis = [](const std::string& element, const std::string& id, const std::string& title, bool reversed) {
    return "<" + element + "><c:axId val=\"" + id + "\"/><c:scaling><c:orientation val=\"" +
           (reversed ? "maxMin" : "minMax") + "\"/></c:scaling><c:title><c:tx><c:rich><a:p><a:r><a:t>" + title +
           "</a:t></a:r></a:p></c:rich></c:tx></c:title></" + element + ">";
  };
  struct Case {
    std::string plot;
    std::string axes;
    std::string category_title;
    bool category_reversed;
    std::string value_title;
    bool value_reversed;
  };
  // Each row removes one clue. In the first, the value axis is written first but the plot lists id
  // 7 first, so "Year" is the category title. Without ids, the element name decides, as with
  // dateAx. In the scatter rows both axes are valAx: ids 5 and 6 make "X" the category title
  // although it is written second, and with no ids the axis written first is taken as x. A pie
  // ignores the axis altogether.
  const Case cases[] = {
      {"<c:barChart>" + ser + R"(<c:axId val="7"/><c:axId val="9"/></c:barChart>)",
       axis("c:valAx", "9", "Tonnes", true) + axis("c:catAx", "7", "Year", false), "Year", false, "Tonnes", true},
      {"<c:lineChart>" + ser + "</c:lineChart>", axis("c:valAx", "1", "V", false) + axis("c:dateAx", "2", "D", true),
       "D", true, "V", false},
      {"<c:scatterChart>" + ser + R"(<c:axId val="5"/><c:axId val="6"/></c:scatterChart>)",
       axis("c:valAx", "6", "Y", false) + axis("c:valAx", "5", "X", true), "X", true, "Y", false},
      {"<c:scatterChart>" + ser + "</c:scatterChart>",
       axis("c:valAx", "6", "X", false) + axis("c:valAx", "5", "Y", true), "X", false, "Y", true},
      {"<c:pieChart>" + ser + "</c:pieChart>", axis("c:valAx", "1", "V", true), "", false, "", false},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(part(c.plot, c.axes), {});
    ASSERT_TRUE(chart) << c.plot;
    // The axis titles use the same elements as a chart title, so an empty string here shows that
    // they were not picked up for the chart.
    EXPECT_EQ(chart->title, "") << c.plot;
    EXPECT_EQ(chart->category_axis.title, c.category_title) << c.plot;
    EXPECT_EQ(chart->category_axis.reversed, c.category_reversed) << c.plot;
    EXPECT_EQ(chart->value_axis.title, c.value_title) << c.plot;
    EXPECT_EQ(chart->value_axis.reversed, c.value_reversed) << c.plot;
  }
}

// A scatter style with lines joins the points unless the series hides its
// line; a marker symbol of none leaves the points unmarked. A marker's own
// outline says nothing about the series' line.
TEST(ChartRead, ScatterLinesAndMarkers) {
  const std::string hidden_line = R"(<c:spPr><a:ln w="19050"><a:noFill/></a:ln></c:spPr>)";
  const std::string no_marker = R"(<c:marker><c:symbol val="none"/></c:marker>)";
  // Has a hidden outline like hidden_line, but one level deeper, inside c:marker. Searching all
  // descendants of the series for a:noFill would wrongly hide the series' line.
  const std::string marker_outline =
      R"(<c:marker><c:symbol val="circle"/><c:spPr><a:ln><a:noFill/></a:ln></c:spPr></c:marker>)";
  struct Case {
    std::string style;
    std::string series;
    bool line;
    bool markers;
  };
  // Line and markers are decided separately. Hiding the line keeps the markers, and a symbol of
  // none with the smooth style keeps the line. The "marker" style and a missing style both give
  // markers without a line.
  const Case cases[] = {
      {"lineMarker", "", true, true},     {"lineMarker", hidden_line, false, true},
      {"smooth", no_marker, true, false}, {"lineMarker", marker_outline, true, true},
      {"marker", "", false, true},        {"", "", false, true},
  };
  for (const Case& c : cases) {
    // An empty style leaves the whole element out instead of writing an empty val, so that row
    // covers a chart that says nothing about its style.
    const std::string style = c.style.empty() ? "" : R"(<c:scatterStyle val=")" + c.style + R"("/>)";
    const auto chart = read_chart(
        part("<c:scatterChart>" + style + series(c.series + values(pt("0", "1"))) + "</c:scatterChart>"), {});
    ASSERT_TRUE(chart) << c.style << c.series;
    EXPECT_EQ(chart->series[0].line, c.line) << c.style << c.series;
    EXPECT_EQ(chart->series[0].markers, c.markers) << c.style << c.series;
  }
}

// Numeric categories read as the axis or the data's format says: a date axis
// shows dates, never serial numbers. Text categories stay as written.
TEST(ChartRead, NumericCategoriesInTheirFormat) {
  const auto categories = [](const std::string& cache, const std::string& points) {
    return "<c:cat><c:" + cache + ">" + points + "</c:" + cache + "></c:cat>";
  };
  // The two points differ in where their format comes from: the first uses the list's m/d/yyyy,
  // the second overrides it with its own "yyyy". Serial 37261 is 5 January 2002, so read by their
  // own formats they show "1/5/2002" and "2002".
  const std::string dates = "<c:numCache><c:formatCode>m/d/yyyy</c:formatCode>" + pt("0", "37261.0") +
                            R"(<c:pt idx="1" formatCode="yyyy"><c:v>37262</c:v></c:pt></c:numCache>)";
  const std::string general =
      "<c:numCache><c:formatCode>General</c:formatCode>" + pt("0", "37261.0") + pt("1", "2.50") + "</c:numCache>";
  const auto axis = [](const std::string& element, const std::string& format) {
    return "<" + element + ">" + format + "</" + element + ">";
  };
  struct Case {
    std::string cat;
    std::string axis;
    std::string lang;
    std::vector<std::string> shown;
    // The default lets rows that use the ordinary date system leave the field out.
    std::string date_system = "";
  };
  // An axis format with sourceLinked="0" beats both the list's format and the point's own, giving
  // "5-Jan-02" and "6-Jan-02"; with "1" the data's formats stay in force. General data on a date
  // axis falls back to the locale's date order, so en and fr differ. On a plain category axis it
  // stays a number, without the trailing zeros. Under the 1904 system the same serial falls 1462
  // days later, which turns 1/5/2002 into 1/6/2006.
  const Case cases[] = {
      {categories("numRef", dates), axis("c:catAx", ""), "en", {"1/5/2002", "2002"}},
      {categories("numRef", dates),
       axis("c:dateAx", R"(<c:numFmt formatCode="d-mmm-yy" sourceLinked="0"/>)"),
       "en",
       {"5-Jan-02", "6-Jan-02"}},
      {categories("numRef", dates),
       axis("c:dateAx", R"(<c:numFmt formatCode="d-mmm-yy" sourceLinked="1"/>)"),
       "en",
       {"1/5/2002", "2002"}},
      {categories("numRef", general), axis("c:dateAx", ""), "en", {"1/5/2002", "1/1/1900"}},
      {categories("numRef", general), axis("c:dateAx", ""), "fr", {"05/01/2002", "01/01/1900"}},
      {categories("numRef", general), axis("c:catAx", ""), "en", {"37261", "2.5"}},
      // The chart's own date system.
      {categories("numRef", dates), axis("c:catAx", ""), "en", {"1/6/2006", "2006"}, R"(<c:date1904 val="1"/>)"},
      {categories("numRef", dates), axis("c:catAx", ""), "en", {"1/6/2006", "2006"}, "<c:date1904/>"},
      {categories("numRef", dates), axis("c:catAx", ""), "en", {"1/5/2002", "2002"}, R"(<c:date1904 val="0"/>)"},
      {categories("numLit", pt("0", "2015.0")), "", "en", {"2015"}},
      {categories("strRef", "<c:strCache>" + pt("0", "007") + pt("1", "37261.0") + "</c:strCache>"),
       axis("c:dateAx", ""),
       "en",
       {"007", "37261.0"}},
  };
  for (const Case& c : cases) {
    std::string text = part("<c:lineChart>" + series(c.cat + values(pt("0", "1"))) + "</c:lineChart>", c.axis);
    // The date system has to stand before c:chart, inside the chart space. The search text
    // includes the closing bracket because "<c:chart" alone would already match the start of
    // c:chartSpace, and the text would land before the root element.
    text.insert(text.find("<c:chart>"), c.date_system);
    const auto chart = read_chart(text, {}, spreadsheet_locale(c.lang));
    ASSERT_TRUE(chart) << c.cat;
    EXPECT_EQ(chart->series[0].categories, c.shown) << c.cat << c.axis;
  }
}

// Data labels: the chart type's, a series' own over them, a point's own over
// those; values in the labels' format, else the values' own; percentages of
// pies in whole percent.
TEST(ChartRead, DataLabelsShowWhatTheChartAsks) {
  const std::string cats = "<c:cat><c:strRef><c:strCache>" + pt("0", "North") + pt("1", "South") + pt("2", "East") +
                           "</c:strCache></c:strRef></c:cat>";
  // The values add up to 2000, so the pie case gives exact shares of 60%, 30% and 10%. Their
  // format, #,##0.0, shows in a label unless the labels bring a format of their own.
  const std::string vals = "<c:val><c:numRef><c:numCache><c:formatCode>#,##0.0</c:formatCode>" + pt("0", "1200") +
                           pt("1", "600") + pt("2", "200") + "</c:numCache></c:numRef></c:val>";
  const std::string name = "<c:tx><c:v>Sales</c:v></c:tx>";
  struct Case {
    std::string kind;
    std::string series_labels;
    std::string group_labels;
    std::vector<std::string> labels;
    LabelPosition position = LabelPosition::automatic;
  };
  // Settings are layered one by one, not as whole blocks. In the third row the series asks for
  // value and series name, and the category still appears because the chart type's showCatName is
  // not contradicted. Likewise point 2 of the line chart adds its category and keeps the value and
  // the "0" format from the series, giving "East, 200". The parts come out as series name,
  // category, value whatever the order of the flags, joined by ", " unless a separator is given.
  const Case cases[] = {
      {"c:barChart", "", "", {}},
      {"c:barChart",
       "",
       R"(<c:dLbls><c:showVal val="1"/><c:dLblPos val="inEnd"/></c:dLbls>)",
       {"1,200.0", "600.0", "200.0"},
       LabelPosition::inside_end},
      // A flag without a value is set; the series' labels win over the chart type's.
      {"c:barChart",
       R"(<c:dLbls><c:showVal/><c:showSerName/><c:separator>; </c:separator></c:dLbls>)",
       R"(<c:dLbls><c:showCatName val="1"/></c:dLbls>)",
       {"Sales; North; 1,200.0", "Sales; South; 600.0", "Sales; East; 200.0"}},
      // A point's own label: deleted, or showing something else.
      {"c:lineChart",
       R"(<c:dLbls><c:dLbl><c:idx val="1"/><c:delete val="1"/></c:dLbl><c:dLbl><c:idx val="2"/><c:showCatName val="1"/></c:dLbl><c:numFmt formatCode="0" sourceLinked="0"/><c:showVal val="1"/><c:dLblPos val="t"/></c:dLbls>)",
       "",
       {"1200", "", "East, 200"},
       LabelPosition::above},
      {"c:lineChart", R"(<c:dLbls><c:delete val="1"/></c:dLbls>)", R"(<c:dLbls><c:showVal val="1"/></c:dLbls>)", {}},
      {"c:pieChart",
       R"(<c:dLbls><c:showPercent val="1"/><c:showCatName val="1"/></c:dLbls>)",
       "",
       {"North, 60%", "South, 30%", "East, 10%"}},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(
        part("<" + c.kind + ">" + series(name + c.series_labels + cats + vals) + c.group_labels + "</" + c.kind + ">"),
        {});
    ASSERT_TRUE(chart) << c.series_labels;
    // One deleted label leaves an empty string so that later labels keep their point's index. When
    // no point shows a label, the whole list is empty instead.
    EXPECT_EQ(chart->series[0].labels, c.labels) << c.kind << c.series_labels << c.group_labels;
    EXPECT_EQ(chart->series[0].label_position, c.position) << c.series_labels << c.group_labels;
  }
  // The labels' box fill is not the series' colour.
  const auto boxed = read_chart(
      part(
          "<c:barChart>" +
          series(R"(<c:dLbls><c:spPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></c:spPr></c:dLbls>)" + vals) +
          "</c:barChart>"),
      {});
  ASSERT_TRUE(boxed);
  EXPECT_FALSE(boxed->series[0].colour);
}

// Lists the part only refers to are asked of the workbook, all in one
// request; cached lists are not.
TEST(ChartRead, UncachedReferencesAreLookedUp) {
  const std::string ser =
      "<c:tx><c:strRef><c:f>'Q1 data'!$B$1</c:f></c:strRef></c:tx>"
      "<c:cat><c:numRef><c:f>'Q1 data'!$A$2:$A$3</c:f></c:numRef></c:cat>"
      "<c:val><c:numRef><c:f>'Q1 data'!$B$2:$B$3</c:f></c:numRef></c:val>";
  // Has both a reference and a cached text. If the reader asked for references that are already
  // cached, Other!$C$1 would turn up in the recorded request.
  const std::string cached = "<c:tx><c:strRef><c:f>Other!$C$1</c:f><c:strCache>" + pt("0", "Kept") +
                             "</c:strCache></c:strRef></c:tx>" + values(pt("0", "5"));
  std::vector<std::vector<std::string>> asked;
  // Stands in for the workbook: it records each request and answers with one list of cells per
  // reference, in the order asked. The references are told apart by their endings. The cell "x" is
  // given no number, which is what makes it NaN among the values.
  const ChartCellLookup cells = [&](const std::vector<std::string>& references) {
    asked.push_back(references);
    std::vector<std::vector<ChartCell>> out;
    for (const std::string& reference : references) {
      if (reference.ends_with("$B$1")) out.push_back({ChartCell{.text = "Tonnes"}});
      if (reference.ends_with("$A$3")) {
        out.push_back({ChartCell{"37261", 37261, "d-mmm-yy"}, ChartCell{"37262", 37262, "d-mmm-yy"}});
      }
      if (reference.ends_with("$B$3")) out.push_back({ChartCell{"2.5", 2.5}, ChartCell{"x"}});
    }
    return out;
  };
  const auto chart =
      read_chart(part("<c:lineChart>" + series(ser) + series(cached) + "</c:lineChart>", "<c:dateAx/><c:valAx/>"), {},
                 spreadsheet_locale("en"), cells);
  ASSERT_TRUE(chart);
  // One entry means that name, categories and values were gathered first and asked for together. A
  // separate call per list would leave three entries.
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"'Q1 data'!$B$1", "'Q1 data'!$A$2:$A$3", "'Q1 data'!$B$2:$B$3"}));
  EXPECT_EQ(chart->series[0].name, "Tonnes");
  // The looked-up cells bring their own format, d-mmm-yy, and the date axis names none, so serials
  // 37261 and 37262 are shown in the format of the cells.
  EXPECT_EQ(chart->series[0].categories, (std::vector<std::string>{"5-Jan-02", "6-Jan-02"}));
  ASSERT_EQ(chart->series[0].values.size(), 2U);
  EXPECT_EQ(chart->series[0].values[0], 2.5);
  EXPECT_TRUE(std::isnan(chart->series[0].values[1]));
  EXPECT_EQ(chart->series[1].name, "Kept");
  // Without a workbook the list stays empty, as before.
  const auto alone = read_chart(part("<c:lineChart>" + series(ser) + "</c:lineChart>"), {});
  ASSERT_TRUE(alone);
  EXPECT_TRUE(std::isnan(alone->series[0].values[0]));
}

// Tick values show in the axis' own format, or in the data's where the axis
// follows it or says nothing; General leaves them plain. A scatter chart's x
// axis takes the x values' format.
TEST(ChartRead, AxesShowNumbersInTheirFormat) {
  // Takes the element name as an argument because scatter charts keep their numbers in c:xVal and
  // c:yVal where other charts use c:val. The single point is there to give the format something to
  // belong to.
  const auto cache = [](const std::string& element, const std::string& format) {
    return "<" + element + "><c:numRef><c:numCache><c:formatCode>" + format + "</c:formatCode>" + pt("0", "44200") +
           "</c:numCache></c:numRef></" + element + ">";
  };
  const auto axis = [](const std::string& id, const std::string& format) {
    return "<c:valAx><c:axId val=\"" + id + "\"/>" + format + "</c:valAx>";
  };
  struct Case {
    std::string plot;
    std::string axes;
    std::string value_format;
    std::string x_format;
  };
  const std::string ids = R"(<c:axId val="1"/><c:axId val="2"/>)";
  // The bar rows go through the choices for one axis: its own format when not linked, the data's
  // when linked or when nothing is said, and an empty string when the result is General. In the
  // scatter rows ids 1 and 2 make the first axis x. Its own format wins when unlinked, and "d-mmm"
  // from the x values is used when linked, while y takes "0.0" from its own data.
  const Case cases[] = {
      {"<c:barChart>" + series(cache("c:val", "#,##0.0")) + "</c:barChart>",
       axis("2", R"(<c:numFmt formatCode="0%" sourceLinked="0"/>)"), "0%", ""},
      {"<c:barChart>" + series(cache("c:val", "#,##0.0")) + "</c:barChart>",
       axis("2", R"(<c:numFmt formatCode="0%" sourceLinked="1"/>)"), "#,##0.0", ""},
      {"<c:barChart>" + series(cache("c:val", "#,##0.0")) + "</c:barChart>", axis("2", ""), "#,##0.0", ""},
      {"<c:barChart>" + series(cache("c:val", "General")) + "</c:barChart>",
       axis("2", R"(<c:numFmt formatCode="General" sourceLinked="0"/>)"), "", ""},
      {"<c:scatterChart>" + series(cache("c:xVal", "d-mmm") + cache("c:yVal", "0.0")) + ids + "</c:scatterChart>",
       axis("1", R"(<c:numFmt formatCode="yyyy\-mm\-dd" sourceLinked="0"/>)") + axis("2", ""), "0.0", "yyyy\\-mm\\-dd"},
      {"<c:scatterChart>" + series(cache("c:xVal", "d-mmm") + cache("c:yVal", "0.0")) + ids + "</c:scatterChart>",
       axis("1", R"(<c:numFmt formatCode="General" sourceLinked="1"/>)") + axis("2", ""), "0.0", "d-mmm"},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(part(c.plot, c.axes), {});
    ASSERT_TRUE(chart) << c.plot;
    EXPECT_EQ(chart->value_axis.format, c.value_format) << c.plot << c.axes;
    // For a scatter chart the x axis is reported as the category axis. The bar rows expect an
    // empty format there, so the value format must not spill over.
    EXPECT_EQ(chart->category_axis.format, c.x_format) << c.plot << c.axes;
  }
  // The chart's date system goes with it.
  const auto dates =
      read_chart(kChartSpace + R"(<c:date1904 val="1"/><c:chart><c:plotArea><c:lineChart>)" +
                     series(values(pt("0", "1"))) + "</c:lineChart></c:plotArea></c:chart></c:chartSpace>",
                 {});
  ASSERT_TRUE(dates);
  // The axis formats are plain strings, so the date system has to be handed over beside them. The
  // same serial number names a different day in each system.
  EXPECT_EQ(dates->dates, DateSystem::from_1904);
}

// Multi-level categories keep every level: the inner labels as the points'
// categories, each outer level as groups that run from their label to the
// next. Categories only referred to in several columns (or rows) are read as
// levels the same way.
TEST(ChartRead, MultiLevelCategoriesKeepEveryLevel) {
  // The cache lists the innermost level first: the quarters, then the years. The year level has
  // points at 0 and 4 alone, so 2021 covers points 0 to 3 and 2022 starts at 4.
  const std::string cached =
      "<c:cat><c:multiLvlStrRef><c:f>Data!$A$2:$B$7</c:f><c:multiLvlStrCache><c:ptCount val=\"6\"/><c:lvl>" +
      pt("0", "Qtr 1") + pt("1", "Qtr 2") + pt("2", "Qtr 3") + pt("3", "Qtr 4") + pt("4", "Qtr 1") + pt("5", "Qtr 2") +
      "</c:lvl><c:lvl>" + pt("0", "2021") + pt("4", "2022") +
      "</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>";
  const std::vector<std::string> inner = {"Qtr 1", "Qtr 2", "Qtr 3", "Qtr 4", "Qtr 1", "Qtr 2"};
  const std::vector<std::string> years = {"2021", "", "", "", "2022", ""};
  const auto chart = read_chart(part("<c:barChart>" + series(cached + values(pt("0", "5"))) + "</c:barChart>"), {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->series[0].categories, inner);
  ASSERT_EQ(chart->series[0].category_groups.size(), 1U);
  // There are five entries for six categories because the cached level ends at its last point,
  // index 4. The looked-up variant below has a cell for each category and so gives six, with an
  // empty string at the end. A reader of the groups must allow for the shorter list.
  EXPECT_EQ(chart->series[0].category_groups[0], (std::vector<std::string>{"2021", "", "", "", "2022"}));

  struct Referred {
    std::string reference;
    std::vector<std::string> cells;  // row by row
  };
  // Both ranges hold twelve cells, and the callback returns them as one flat list, so the shape
  // has to come from the reference. $A$2:$B$7 is two columns by six rows, with the year in the
  // first column; $B$1:$G$2 is two rows by six columns, with the years in the first row. Both must
  // lead to the same levels.
  const Referred referred[] = {
      {"Data!$A$2:$B$7", {"2021", "Qtr 1", "", "Qtr 2", "", "Qtr 3", "", "Qtr 4", "2022", "Qtr 1", "", "Qtr 2"}},
      {"Data!$B$1:$G$2", {"2021", "", "", "", "2022", "", "Qtr 1", "Qtr 2", "Qtr 3", "Qtr 4", "Qtr 1", "Qtr 2"}},
  };
  for (const Referred& r : referred) {
    const ChartCellLookup cells = [&](const std::vector<std::string>& references) {
      std::vector<std::vector<ChartCell>> out(references.size());
      // Filling the first list is enough because the categories are the one reference in this
      // series without a cache. The values carry cached points and no formula.
      for (const std::string& text : r.cells) out[0].push_back(ChartCell{.text = text});
      return out;
    };
    const std::string ser = "<c:cat><c:numRef><c:f>" + r.reference + "</c:f></c:numRef></c:cat>" + values(pt("0", "5"));
    const auto looked_up =
        read_chart(part("<c:barChart>" + series(ser) + "</c:barChart>"), {}, spreadsheet_locale("en"), cells);
    ASSERT_TRUE(looked_up) << r.reference;
    EXPECT_EQ(looked_up->series[0].categories, inner) << r.reference;
    ASSERT_EQ(looked_up->series[0].category_groups.size(), 1U) << r.reference;
    EXPECT_EQ(looked_up->series[0].category_groups[0], years) << r.reference;
  }
}

// A title without text of its own shows what the producer's program shows:
// the name of a chart's only series, else "Chart Title"; "Axis Title" on an
// axis. A title taken from a cell shows the cell's cached text.
TEST(ChartRead, TitlesWithoutTextOfTheirOwn) {
  const auto named = [](const std::string& name) {
    return series("<c:tx><c:strRef><c:strCache>" + pt("0", name) + "</c:strCache></c:strRef></c:tx>" +
                  values(pt("0", "1")));
  };
  const std::string bare = "<c:title><c:overlay val=\"0\"/></c:title>";
  struct Case {
    std::string title;
    std::string plot;
    std::string axes;
    std::string chart_title;
    std::string axis_title;
  };
  // The series name replaces a missing title when there is exactly one series and it has a name;
  // two series, or one without a name, give "Chart Title". Cached cell text comes before the
  // series name, so "From a cell" beats "North". Without a c:title element the title stays empty,
  // even with one named series.
  const Case cases[] = {
      {bare, "<c:pieChart>" + named("Rainfall") + "</c:pieChart>", "", "Rainfall", ""},
      {"<c:title/>", "<c:barChart>" + named("Rainfall") + "</c:barChart>", "", "Rainfall", ""},
      {bare, "<c:barChart>" + named("North") + named("South") + "</c:barChart>", "", "Chart Title", ""},
      {bare, "<c:barChart>" + series(values(pt("0", "1"))) + "</c:barChart>", "", "Chart Title", ""},
      // Series of a second plot count, though only the first is drawn.
      {bare, "<c:barChart>" + named("North") + "</c:barChart><c:lineChart>" + named("South") + "</c:lineChart>", "",
       "Chart Title", ""},
      {"<c:title><c:tx><c:strRef><c:f>Data!$A$1</c:f><c:strCache>" + pt("0", "From a cell") +
           "</c:strCache></c:strRef></c:tx></c:title>",
       "<c:barChart>" + named("North") + "</c:barChart>", "", "From a cell", ""},
      {"", "<c:barChart>" + named("North") + "</c:barChart>", "<c:valAx>" + bare + "</c:valAx>", "", "Axis Title"},
      {"", "<c:barChart>" + named("North") + "</c:barChart>", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto chart = read_chart(kChartSpace + "<c:chart>" + c.title + "<c:plotArea>" + c.plot + c.axes +
                                      "</c:plotArea></c:chart></c:chartSpace>",
                                  {});
    ASSERT_TRUE(chart) << c.title << c.plot;
    EXPECT_EQ(chart->title, c.chart_title) << c.title << c.plot;
    EXPECT_EQ(chart->value_axis.title, c.axis_title) << c.axes;
  }
  // A series named only by a reference is named before the title is chosen.
  const ChartCellLookup cells = [](const std::vector<std::string>& references) {
    // Makes one copy of the same single-cell list for each reference, so the answer has the right
    // length however many are asked for.
    return std::vector<std::vector<ChartCell>>(references.size(), {ChartCell{.text = "Looked up"}});
  };
  const auto referred =
      read_chart(kChartSpace + "<c:chart><c:title/><c:plotArea><c:barChart>" +
                     series("<c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx>" + values(pt("0", "1"))) +
                     "</c:barChart></c:plotArea></c:chart></c:chartSpace>",
                 {}, spreadsheet_locale("en"), cells);
  ASSERT_TRUE(referred);
  // The name arrives through the callback, so the title can be chosen only after the lookup has
  // run. In the other order the series would still be unnamed and the title would be "Chart
  // Title".
  EXPECT_EQ(referred->title, "Looked up");
}

// A point's label with text of its own shows that text, its fields filled
// with the point's values; the other points keep what the chart asks.
TEST(ChartRead, DataLabelsWithTextOfTheirOwn) {
  // Asks for the value as well as giving a text, so a label that shows the text alone proves that
  // own text takes the place of the flags.
  const auto label = [](const std::string& idx, const std::string& tx) {
    return "<c:dLbl><c:idx val=\"" + idx + "\"/><c:tx>" + tx + "</c:tx><c:showVal val=\"1\"/></c:dLbl>";
  };
  const auto rich = [](const std::string& paragraphs) { return "<c:rich><a:bodyPr/>" + paragraphs + "</c:rich>"; };
  // Each of the first four points has a different source of text: a plain run, fields mixed with
  // runs, a cached cell, and a field for the cell range. The fifth has no label of its own and
  // falls back to the series' showVal. In the second, the type attribute selects what fills a
  // field, the bracketed placeholder is dropped, and the two paragraphs are joined by a space.
  const std::string ser =
      "<c:tx><c:v>Sales</c:v></c:tx><c:dLbls>" + label("0", rich("<a:p><a:r><a:t>Wettest</a:t></a:r></a:p>")) +
      label("1", rich(R"(<a:p><a:r><a:t>Peak: </a:t></a:r><a:fld id="{1}" type="VALUE"><a:t>[VALUE]</a:t></a:fld>)"
                      R"(</a:p><a:p><a:fld type="SERIESNAME"><a:t>[SERIES NAME]</a:t></a:fld><a:r><a:t> in </a:t>)"
                      R"(</a:r><a:fld type="CATEGORYNAME"><a:t>[CATEGORY NAME]</a:t></a:fld></a:p>)")) +
      label("2", "<c:strRef><c:f>Data!$D$4</c:f><c:strCache>" + pt("0", "From a cell") + "</c:strCache></c:strRef>") +
      label("3", rich(R"(<a:p><a:fld type="CELLRANGE"><a:t>[CELLRANGE]</a:t></a:fld></a:p>)")) +
      "<c:showVal val=\"1\"/></c:dLbls><c:cat><c:strLit>" + pt("0", "Jan") + pt("1", "Feb") + pt("2", "Mar") +
      pt("3", "Apr") + pt("4", "May") +
      "</c:strLit></c:cat><c:val><c:numRef><c:numCache><c:formatCode>0.0</c:formatCode>" + pt("0", "40") +
      pt("1", "62") + pt("2", "35") + pt("3", "28") + pt("4", "30") + "</c:numCache></c:numRef></c:val>";
  // The cells the labels take text from, with the texts they held.
  const auto label_cells = [](const std::string& points) {
    return R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}")"
           R"( xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c15:datalabelsRange>)"
           "<c15:f>Data!$E$2:$E$6</c15:f><c15:dlblRangeCache>" +
           points + "</c15:dlblRangeCache></c15:datalabelsRange></c:ext></c:extLst>";
  };
  // Point 0 has a text here too, but its label is the plain run "Wettest" with no field for it, so
  // "Storm" must not show up in the first series.
  const std::string from_cells = label_cells(pt("0", "Storm") + pt("3", "Dry spell"));
  // A series whose labels show the cells' texts beside the values.
  const std::string shown =
      R"(<c:dLbls><c:showVal val="1"/><c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}")"
      R"( xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart">)"
      R"(<c15:showDataLabelsRange val="1"/></c:ext></c:extLst></c:dLbls>)" +
      values(pt("0", "7") + pt("1", "8")) + from_cells;
  const auto chart =
      read_chart(part("<c:barChart>" + series(ser + from_cells) + series(ser) + series(shown) + "</c:barChart>"), {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->series[0].labels,
            (std::vector<std::string>{"Wettest", "Peak: 62.0 Sales in Feb", "From a cell", "Dry spell", "30.0"}));
  // Without the cells' texts the field shows nothing, never its placeholder.
  EXPECT_EQ(chart->series[1].labels,
            (std::vector<std::string>{"Wettest", "Peak: 62.0 Sales in Feb", "From a cell", "", "30.0"}));
  // The cell's text comes before the value, with the default separator between them. Point 1 has
  // no cell text and shows "8" alone, without a leading separator.
  EXPECT_EQ(chart->series[2].labels, (std::vector<std::string>{"Storm, 7", "8"}));
}

// Cached cell texts keep what XML cannot hold as _xHHHH_, wherever the
// chart caches them; text the chart writes itself is taken as written.
TEST(ChartRead, CachedTextsDecodeEscapes) {
  const std::string title = "<c:title><c:tx><c:strRef><c:f>Data!$A$1</c:f><c:strCache>" + pt("0", "Q1_x0009_Q2") +
                            "</c:strCache></c:strRef></c:tx></c:title>";
  const std::string name = "<c:tx><c:strRef><c:strCache>" + pt("0", "North_x000D_") + "</c:strCache></c:strRef></c:tx>";
  // Covers the edges of decoding. _x005F_ stands for an underscore, and the "_x0041_" that results
  // must not be decoded a second time into "A". Two escapes that form a surrogate pair become one
  // character, while half a pair becomes the replacement character, so the output stays valid
  // UTF-8.
  const std::string categories = "<c:cat><c:strRef><c:strCache>" + pt("0", "R_x0026_D") + pt("1", "_x005F_x0041_") +
                                 pt("2", "_xD83D__xDE00_") + pt("3", "_xD83D_ lone") +
                                 "</c:strCache></c:strRef></c:cat>";
  // Point 0 takes its label from a cached cell and is decoded; point 1 has text typed into the
  // chart, so its "_x0041_" stays as it is. With showVal off, the remaining points can show
  // nothing but the text from the cell range.
  const std::string labels =
      "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:tx><c:strRef><c:strCache>" + pt("0", "From_x000A_a cell") +
      "</c:strCache></c:strRef></c:tx></c:dLbl><c:dLbl><c:idx val=\"1\"/><c:tx><c:rich><a:p><a:r><a:t>Own_x0041_" +
      "</a:t></a:r></a:p></c:rich></c:tx></c:dLbl>" +
      R"(<c:showVal val="0"/><c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}")"
      R"( xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart">)"
      R"(<c15:showDataLabelsRange val="1"/></c:ext></c:extLst></c:dLbls>)";
  const std::string range =
      R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}")"
      R"( xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c15:datalabelsRange>)"
      "<c15:f>Data!$E$2:$E$5</c15:f><c15:dlblRangeCache>" +
      pt("2", "Peak_x0021_") + "</c15:dlblRangeCache></c15:datalabelsRange></c:ext></c:extLst>";
  const auto chart = read_chart(kChartSpace + "<c:chart>" + title + "<c:plotArea><c:barChart>" +
                                    series(name + labels + categories +
                                           values(pt("0", "1") + pt("1", "2") + pt("2", "3") + pt("3", "4")) + range) +
                                    "</c:barChart></c:plotArea></c:chart></c:chartSpace>",
                                {});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->title, "Q1\tQ2");
  EXPECT_EQ(chart->series[0].name, "North\r");
  EXPECT_EQ(chart->series[0].categories,
            (std::vector<std::string>{"R&D", "_x0041_", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD lone"}));
  // Four points give three labels. The range holds a text for point 2 and none for point 3, so the
  // list ends at the last label that has something to show.
  EXPECT_EQ(chart->series[0].labels, (std::vector<std::string>{"From\na cell", "Own_x0041_", "Peak!"}));
}

}  // namespace
}  // namespace kavro::convert
