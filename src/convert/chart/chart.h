// Charts of office documents: the chart part of a Word document, a sheet or a
// slide read into a small data model, and that model drawn as page content in
// one fixed, simple style (title, legend row, value axis, series).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/numbers/locale.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/rgb.h"
#include "fonts/subset.h"

namespace kavro::convert {

// Theme colour slots by name, as the theme reader gives them.
using ThemeColors = std::map<std::string, Rgb, std::less<>>;

enum class ChartKind : std::uint8_t { bar = 0, line = 1, area = 2, pie = 3, scatter = 4 };

// Where a series' data labels stand; automatic is the chart kind's own place.
enum class LabelPosition : std::uint8_t {
  automatic,
  outside_end,
  inside_end,
  centre,
  inside_base,
  above,
  below,
  left,
  right,
};

struct ChartSeries {
  std::string name;
  std::vector<std::string> categories;  // by data point; missing points are empty
  // The outer levels of multi-level categories, the one next to `categories`
  // first; a text names the group of points from its own up to the next text.
  std::vector<std::vector<std::string>> category_groups;
  std::vector<double> values;       // by data point; missing or unreadable points are NaN
  std::vector<double> x_values;     // scatter and bubble charts; NaN where absent
  std::optional<Rgb> colour;        // the series' own fill colour
  bool line = false;                // scatter: points joined by a line
  bool markers = true;              // scatter: points marked
  std::vector<std::string> labels;  // each point's data label as shown; empty where it has none
  LabelPosition label_position = LabelPosition::automatic;
};

struct ChartAxis {
  std::string title;
  bool reversed = false;  // runs from its far end (maximum first)
  std::string format;     // of the tick values; empty: plain numbers
};

struct ChartSpec {
  std::string title;
  std::vector<ChartSeries> series;  // 1 to 50, each with at least one value
  std::vector<Rgb> palette;         // six default series colours
  ChartAxis category_axis;          // the x axis of scatter charts
  ChartAxis value_axis;
  bool horizontal = false;  // bars run horizontally
  bool stacked = false;
  bool percent = false;  // stacked to 100 % of each category
  ChartKind kind = ChartKind::bar;
  // How formatted tick values read.
  SheetLocale locale = spreadsheet_locale("en");
  DateSystem dates = DateSystem::from_1900;
};

// Appends default colour i (1 to 6) to the palette: the theme's "accent" + i
// when it has one, else the built-in colour i.
void chart_series_color(std::vector<Rgb>& palette, const ThemeColors& theme, int i);

// A cell a chart refers to.
struct ChartCell {
  std::string text;                // as the cell shows it
  double number = std::nan("");    // NaN when the cell holds no number
  std::string format = "General";  // of the number
};
// Each reference's cells, in the order asked (see read_workbook_cells).
using ChartCellLookup = std::function<std::vector<std::vector<ChartCell>>(const std::vector<std::string>&)>;

// The chart of a chart part's text, from the values cached in the part; none
// when the part holds no readable series. Never fails otherwise. Elements are
// matched by namespace, whatever prefix the producer gave them. Numeric
// categories (dates among them) are shown in the locale. A name, category or
// value list that the part only refers to, without a cache, is asked of
// `cells` when given.
std::optional<ChartSpec> read_chart(std::string_view part_text, const ThemeColors& theme,
                                    const SheetLocale& locale = spreadsheet_locale("en"),
                                    const ChartCellLookup& cells = {});

// Appends the drawing of the chart to a page's content stream, inside the box
// whose lower-left corner is (x, y) in PDF points. Text glyphs are recorded in
// the subsets. Leaves its colours and line settings in effect afterwards.
void draw_chart(std::string& content, fonts::FontSubsets& subsets, const ChartSpec& chart, float x, float y,
                float width, float height);

}  // namespace kavro::convert
