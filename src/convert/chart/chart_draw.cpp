// Chart drawing: one title line, a legend row at the bottom, a value axis with
// nice tick steps and gridlines, category labels, axis titles, then the series.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "convert/chart/chart.h"
#include "convert/chart/chart_internal.h"
#include "pdf/fixed_number.h"

namespace kavro::convert {

namespace {

// Keeps a hostile chart from drawing without bound.
constexpr std::size_t kMaxCategories = 1000;
constexpr int kMaxGridlines = 51;  // the most a nice step gives is 50 steps, so 51 lines
constexpr double kPieSegmentAngle = 0.05;

const Rgb kBuiltInPalette[6] = {
    {0.267F, 0.447F, 0.769F}, {0.929F, 0.490F, 0.192F}, {0.647F, 0.647F, 0.647F},
    {1.0F, 0.753F, 0.0F},     {0.357F, 0.608F, 0.835F}, {0.439F, 0.678F, 0.278F},
};
const Rgb kLabelGrey{0.3F, 0.3F, 0.3F};

std::string f2(double v) { return pdf::fixed_number(static_cast<float>(v), 2); }
std::string f3(double v) { return pdf::fixed_number(static_cast<float>(v), 3); }
std::string point(double x, double y) { return f2(x) + " " + f2(y); }

std::string fill_colour(const Rgb& c) { return f3(c.r) + " " + f3(c.g) + " " + f3(c.b) + " rg "; }
std::string stroke_colour(const Rgb& c) { return f3(c.r) + " " + f3(c.g) + " " + f3(c.b) + " RG "; }

bool finite(double v) { return std::isfinite(v); }

// Values are held this far inside the doubles' range, so that sums of a
// chart's values, its axis bounds and tick counts stay finite: two values of
// ±1.7e308 once made the tick count NaN and the drawing loop endless.
constexpr double kAxisLimit = 1e300;
double plottable(double v) { return std::clamp(v, -kAxisLimit, kAxisLimit); }

Rgb palette_entry(const ChartSpec& chart, std::size_t k) {
  if (chart.palette.empty()) return kBuiltInPalette[k % 6];
  return chart.palette[k % chart.palette.size()];
}

Rgb series_colour(const ChartSpec& chart, std::size_t k) {
  if (chart.series[k].colour) return *chart.series[k].colour;
  return palette_entry(chart, k);
}

// Text drawn on a fill takes whichever of white and near-black stands out.
Rgb text_on(const Rgb& fill) {
  const float luminance = 0.299F * fill.r + 0.587F * fill.g + 0.114F * fill.b;
  return luminance < 0.55F ? Rgb{1, 1, 1} : Rgb{0.15F, 0.15F, 0.15F};
}

struct Span {
  double min = 0;
  double max = 0;
};

// Widens a flat range so it spans at least one unit.
Span widen(Span r) {
  if (r.max - r.min < 1e-12) {
    r.min = std::min(r.min, 0.0);
    r.max = std::max(r.min, 0.0) + 1;
  }
  return r;
}

// The box a chart is drawn in, and its base text size.
struct Canvas {
  std::string& content;
  fonts::FontSubsets& subsets;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double s = 10;

  ChartText label() const { return {static_cast<float>(s), kLabelGrey, false}; }
  ChartText data_label(const Rgb& colour) const { return {static_cast<float>(0.9 * s), colour, false}; }
  // The text with its middle at (cx, cy).
  void centred_text(const ChartText& style, std::string_view shown, double cx, double cy) {
    const double w = chart_text_width(shown, style);
    text(style, shown, cx - w / 2, cy - 0.35 * style.size);
  }
  void text(const ChartText& style, std::string_view shown, double tx, double ty) {
    emit_chart_text(content, subsets, style, shown, static_cast<float>(tx), static_cast<float>(ty));
  }
  // Reads upward, its baseline the vertical line at tx, starting at ty.
  void upright_text(const ChartText& style, std::string_view shown, double tx, double ty) {
    content += "q 0 1 -1 0 " + point(tx, ty) + " cm\n";
    text(style, shown, 0, 0);
    content += "Q\n";
  }
};

// Returns the top of what is left below the title.
double draw_title(Canvas& canvas, const std::string& title) {
  if (title.empty()) return canvas.y + canvas.height;
  const double s = canvas.s;
  const ChartText style{static_cast<float>(1.3 * s), Rgb{0.2F, 0.2F, 0.2F}, true};
  const std::string cut = fit_chart_text(title, style, static_cast<float>(canvas.width));
  const double w = chart_text_width(cut, style);
  canvas.text(style, cut, canvas.x + (canvas.width - w) / 2, canvas.y + canvas.height - 1.4 * s);
  return canvas.y + canvas.height - 2.2 * s;
}

struct LegendEntry {
  std::string name;
  Rgb colour;
};

std::vector<LegendEntry> legend_entries(const ChartSpec& chart) {
  std::vector<LegendEntry> entries;
  if (chart.kind == ChartKind::pie) {
    const ChartSeries& first = chart.series.front();
    for (std::size_t i = 0; i < first.values.size(); ++i) {
      entries.push_back({i < first.categories.size() ? first.categories[i] : std::string(), palette_entry(chart, i)});
    }
  } else {
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
      entries.push_back({chart.series[k].name, series_colour(chart, k)});
    }
  }
  return entries;
}

// One row along the bottom; returns the top of its band.
double draw_legend(Canvas& canvas, const ChartSpec& chart) {
  const double s = canvas.s;
  const ChartText label = canvas.label();
  const std::vector<LegendEntry> entries = legend_entries(chart);
  const double slot = canvas.width / static_cast<double>(std::max<std::size_t>(entries.size(), 1));
  double cursor = canvas.x;
  for (const LegendEntry& e : entries) {
    if (e.name.empty()) continue;
    const std::string cut = fit_chart_text(e.name, label, static_cast<float>(std::max(slot - 1.6 * s, 3 * s)));
    const double w = chart_text_width(cut, label);
    if (cursor + 1.2 * s + w > canvas.x + canvas.width) break;
    canvas.content +=
        fill_colour(e.colour) + point(cursor, canvas.y + 0.4 * s) + " " + point(0.8 * s, 0.8 * s) + " re f\n";
    canvas.text(label, cut, cursor + 1.1 * s, canvas.y + 0.45 * s);
    cursor += 2.2 * s + w;
  }
  return canvas.y + 1.8 * s;
}

void draw_pie(Canvas& canvas, const ChartSpec& chart, double top, double legend_top) {
  const ChartSeries& first = chart.series.front();
  std::vector<double> slices;
  double total = 0;
  for (const double v : first.values) {
    slices.push_back(finite(v) && v > 0 ? plottable(v) : 0.0);
    total += slices.back();
  }
  if (total <= 0) return;
  const double avail = top - legend_top;
  const bool outside = first.label_position == LabelPosition::outside_end && !first.labels.empty();
  // Labels outside the slices take some of the room.
  const double r = std::max(4.0, (outside ? 0.34 : 0.44) * std::min(canvas.width, avail));
  const double cx = canvas.x + canvas.width / 2.0;
  const double cy = legend_top + avail / 2;
  double start = std::numbers::pi / 2;
  struct SliceLabel {
    std::size_t k = 0;
    double angle = 0;
  };
  std::vector<SliceLabel> labelled;
  for (std::size_t k = 0; k < slices.size(); ++k) {
    const double sweep = 2 * std::numbers::pi * slices[k] / total;
    if (sweep <= 0) continue;
    const auto segments = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(sweep / kPieSegmentAngle)));
    std::string path = fill_colour(palette_entry(chart, k)) + point(cx, cy) + " m ";
    for (std::size_t seg = 0; seg <= segments; ++seg) {
      const double a = start - static_cast<double>(seg) * sweep / static_cast<double>(segments);
      path += point(cx + r * std::cos(a), cy + r * std::sin(a)) + " l ";
    }
    canvas.content += path + "h f\n";
    if (k < first.labels.size() && !first.labels[k].empty()) labelled.push_back({k, start - sweep / 2});
    start -= sweep;
  }
  canvas.content += "1 1 1 RG 0.8 w " + point(cx, cy) + " m " + point(cx, cy + r) + " l S\n";
  for (const SliceLabel& slice : labelled) {
    const std::string& text = first.labels[slice.k];
    const double c = std::cos(slice.angle);
    const double sn = std::sin(slice.angle);
    if (outside) {
      const ChartText style = canvas.data_label(kLabelGrey);
      const double w = chart_text_width(text, style);
      const double ex = cx + (r + 0.5 * canvas.s) * c;
      const double ey = cy + (r + 0.5 * canvas.s) * sn;
      // Beside the rim: starting there on the right half, ending there on the left.
      canvas.text(style, text, c >= 0 ? ex : ex - w, ey - 0.35 * style.size + 0.35 * style.size * sn);
      continue;
    }
    const double along = first.label_position == LabelPosition::centre       ? 0.5
                         : first.label_position == LabelPosition::inside_end ? 0.75
                                                                             : 0.62;
    canvas.centred_text(canvas.data_label(text_on(palette_entry(chart, slice.k))), text, cx + along * r * c,
                        cy + along * r * sn);
  }
}

// The values as plotted, n per series, NaN where missing; for charts stacked
// to 100 %, each value's share of its category's total, in percent.
std::vector<std::vector<double>> plotted_values(const ChartSpec& chart, std::size_t n, bool percent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> plotted;
  for (const ChartSeries& series : chart.series) {
    std::vector<double>& values = plotted.emplace_back(n, nan);
    for (std::size_t i = 0; i < n && i < series.values.size(); ++i) {
      if (finite(series.values[i])) values[i] = plottable(series.values[i]);
    }
  }
  if (!percent) return plotted;
  for (std::size_t i = 0; i < n; ++i) {
    double total = 0;
    for (const auto& values : plotted) total += finite(values[i]) ? std::fabs(values[i]) : 0.0;
    for (auto& values : plotted) {
      if (finite(values[i])) values[i] = total > 0 ? values[i] / total * 100 : 0.0;
    }
  }
  return plotted;
}

// Always includes zero.
Span value_range(const ChartSpec& chart, const std::vector<std::vector<double>>& plotted, bool stacked) {
  Span range;
  if (stacked) {
    const std::size_t n = plotted.front().size();
    for (std::size_t i = 0; i < n; ++i) {
      double pos = 0;
      double neg = 0;
      for (const auto& values : plotted) {
        const double v = finite(values[i]) ? values[i] : 0.0;
        (v >= 0 ? pos : neg) += v;
      }
      range.max = std::max(range.max, pos);
      range.min = std::min(range.min, neg);
    }
  } else {
    // Every value counts, also those past the categories drawn.
    for (const ChartSeries& series : chart.series) {
      for (const double v : series.values) {
        if (!finite(v)) continue;
        range.min = std::min(range.min, plottable(v));
        range.max = std::max(range.max, plottable(v));
      }
    }
  }
  return widen(range);
}

// The value axis: its nice bounds and step, and where a value lands on it.
struct ValueScale {
  double min = 0;
  double max = 1;
  double step = 1;
  double span = 1;
  bool reversed = false;
  bool percent = false;
  const ChartSpec* chart = nullptr;  // its locale and date system
  std::string format;                // of the tick labels; empty: plain

  // From the axis' start, over a length.
  double at(double v, double length) const {
    const double along = (v - min) / span * length;
    return reversed ? length - along : along;
  }
  std::string label(double v) const {
    if (percent) return tick_label(v) + "%";
    if (!format.empty() && chart) {
      if (auto shown = format_cell_number(v, format, chart->locale, chart->dates)) return std::move(shown->text);
    }
    return tick_label(v);
  }
  // At most the gridlines drawn; a NaN count is none.
  std::size_t tick_count() const {
    const double n = std::round((max - min) / step);
    return n >= 0 ? static_cast<std::size_t>(std::min(n, kMaxGridlines - 1.0)) : 0;
  }
};

ValueScale value_scale(Span range, const ChartSpec& chart, const ChartAxis& axis, bool percent) {
  ValueScale scale;
  scale.step = nice_step(range.max - range.min);
  scale.min = std::floor(range.min / scale.step) * scale.step;
  scale.max = std::ceil(range.max / scale.step) * scale.step;
  scale.span = std::max(scale.max - scale.min, 1e-12);
  scale.reversed = axis.reversed;
  scale.percent = percent;
  scale.chart = &chart;
  scale.format = axis.format;
  return scale;
}

// Where scatter x values go along the width, as a value axis would place
// them; none when no series has an x value.
std::optional<ValueScale> scatter_x_scale(const ChartSpec& chart) {
  if (chart.kind != ChartKind::scatter) return std::nullopt;
  std::optional<Span> range;
  for (const ChartSeries& series : chart.series) {
    for (const double xv : series.x_values) {
      if (!finite(xv)) continue;
      if (!range) range = Span{plottable(xv), plottable(xv)};
      range->min = std::min(range->min, plottable(xv));
      range->max = std::max(range->max, plottable(xv));
    }
  }
  if (!range) return std::nullopt;
  ChartAxis axis = chart.category_axis;
  // A reversed axis is turned where points are placed (Plot::category_at).
  axis.reversed = false;
  return value_scale(widen(*range), chart, axis, false);
}

// The plot rectangle. Categories run along the width, or up the height for
// horizontal bars, from the axis' start unless it is reversed.
struct Plot {
  double left = 0;
  double bottom = 0;
  double width = 0;
  double height = 0;
  bool horizontal = false;
  bool categories_reversed = false;
  std::size_t n = 1;

  double right() const { return left + width; }
  double top() const { return bottom + height; }
  double value_length() const { return horizontal ? width : height; }
  double band() const { return (horizontal ? height : width) / static_cast<double>(n); }
  // A distance along the category axis as a page coordinate.
  double category_at(double along) const {
    const double length = horizontal ? height : width;
    return (horizontal ? bottom : left) + (categories_reversed ? length - along : along);
  }
  double category_centre(std::size_t i) const { return category_at((static_cast<double>(i) + 0.5) * band()); }
  double value_at(const ValueScale& scale, double v) const {
    return (horizontal ? left : bottom) + scale.at(v, value_length());
  }
};

// The axis titles by where they stand: under the plot, and up its left side.
const std::string& bottom_title(const ChartSpec& chart, bool horizontal) {
  return horizontal ? chart.value_axis.title : chart.category_axis.title;
}
const std::string& left_title(const ChartSpec& chart, bool horizontal) {
  return horizontal ? chart.category_axis.title : chart.value_axis.title;
}

// Label i: the first series' category text there, else its number.
std::vector<std::string> category_texts(const ChartSpec& chart, std::size_t n) {
  std::vector<std::string> texts;
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string text = std::to_string(i + 1);
    for (const ChartSeries& series : chart.series) {
      if (i < series.categories.size() && !series.categories[i].empty()) {
        text = series.categories[i];
        break;
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Horizontal bars keep their category labels left of the plot, in as much
// of the width as the longest takes, up to two fifths of it.
double category_label_room(const Canvas& canvas, const std::vector<std::string>& texts) {
  double widest = 0;
  for (const std::string& text : texts) widest = std::max<double>(widest, chart_text_width(text, canvas.label()));
  return std::min(widest, 0.4 * canvas.width);
}

using CategoryGroups = std::vector<std::vector<std::string>>;

// The outer levels of multi-level categories, those of the first series
// that has them; none in scatter charts, whose x axis shows values.
const CategoryGroups& category_groups(const ChartSpec& chart) {
  static const CategoryGroups none;
  if (chart.kind == ChartKind::scatter) return none;
  for (const ChartSeries& series : chart.series) {
    if (!series.category_groups.empty()) return series.category_groups;
  }
  return none;
}

// Left of horizontal bars, each outer level takes as much of the width as
// its longest text, up to a fifth of it.
double group_room(const Canvas& canvas, const std::vector<std::string>& level) {
  double widest = 0;
  for (const std::string& text : level) widest = std::max<double>(widest, chart_text_width(text, canvas.label()));
  return std::min(widest, 0.2 * canvas.width);
}

Plot plot_area(const Canvas& canvas, const ChartSpec& chart, const ValueScale& scale, double top, double legend_top,
               const std::vector<std::string>& categories, const CategoryGroups& groups) {
  const std::size_t n = categories.size();
  const double s = canvas.s;
  Plot plot;
  plot.horizontal = chart.horizontal && chart.kind == ChartKind::bar;
  plot.categories_reversed = chart.category_axis.reversed;
  plot.n = n;
  double maxw = 0;
  for (std::size_t j = 0; j <= scale.tick_count(); ++j) {
    maxw = std::max<double>(
        maxw, chart_text_width(scale.label(static_cast<double>(j) * scale.step + scale.min), canvas.label()));
  }
  const double left_title_room = left_title(chart, plot.horizontal).empty() ? 0.0 : 1.4 * s;
  const double bottom_title_room = bottom_title(chart, plot.horizontal).empty() ? 0.0 : 1.4 * s;
  double groups_room = 0;
  for (const auto& level : groups) groups_room += plot.horizontal ? group_room(canvas, level) + 0.6 * s : 1.2 * s;
  plot.left = canvas.x + left_title_room +
              (plot.horizontal ? category_label_room(canvas, categories) + groups_room : maxw) + 0.6 * s;
  plot.bottom = legend_top + 1.6 * s + bottom_title_room + (plot.horizontal ? 0.0 : groups_room);
  plot.width = std::max(10.0, canvas.x + canvas.width - plot.left - 4);
  plot.height = std::max(10.0, top - plot.bottom - 4);
  return plot;
}

void draw_value_axis(Canvas& canvas, const Plot& plot, const ValueScale& scale) {
  const double s = canvas.s;
  const ChartText label = canvas.label();
  for (int j = 0; j < kMaxGridlines; ++j) {
    const double t = j * scale.step + scale.min;
    if (t > scale.max + scale.step * 1e-6) break;
    const double p = plot.value_at(scale, t);
    const std::string text = scale.label(t);
    const double w = chart_text_width(text, label);
    if (plot.horizontal) {
      canvas.content += "0.85 G 0.4 w " + point(p, plot.bottom) + " m " + point(p, plot.top()) + " l S\n";
      canvas.text(label, text, p - w / 2, plot.bottom - 1.2 * s);
    } else {
      canvas.content += "0.85 G 0.4 w " + point(plot.left, p) + " m " + point(plot.right(), p) + " l S\n";
      canvas.text(label, text, plot.left - w - 0.3 * s, p - 0.35 * s);
    }
  }
}

// Scatter x values are labelled by their own ticks, like a value axis.
void draw_x_value_labels(Canvas& canvas, const Plot& plot, const ValueScale& x_scale) {
  const ChartText label = canvas.label();
  for (std::size_t j = 0; j <= x_scale.tick_count(); ++j) {
    const double t = static_cast<double>(j) * x_scale.step + x_scale.min;
    const std::string text = x_scale.label(t);
    const double w = chart_text_width(text, label);
    canvas.text(label, text, plot.category_at(x_scale.at(t, plot.width)) - w / 2, plot.bottom - 1.2 * canvas.s);
  }
}

// A label is never cut: every k-th one is shown, k the smallest step at
// which the shown ones stand clear of each other, and one that has no room
// even then is left out.
void draw_category_labels(Canvas& canvas, const Plot& plot, const std::vector<std::string>& texts,
                          const std::optional<ValueScale>& x_scale) {
  if (x_scale) {
    draw_x_value_labels(canvas, plot, *x_scale);
    return;
  }
  const double s = canvas.s;
  const ChartText label = canvas.label();
  const double band = plot.band();
  std::vector<double> widths;
  widths.reserve(texts.size());
  for (const std::string& text : texts) widths.push_back(chart_text_width(text, label));
  const double room = plot.horizontal ? category_label_room(canvas, texts) : plot.width;
  const double gap = 0.4 * s;
  // Across the axis a label takes its line's height, along it its width.
  double needed = plot.horizontal ? 1.2 * s : 0.0;
  if (!plot.horizontal) {
    for (const double w : widths) {
      if (w + gap <= room) needed = std::max(needed, w + gap);
    }
  }
  const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(needed / band - 1e-9)));
  for (std::size_t i = 0; i < texts.size(); i += step) {
    const double w = widths[i];
    const double c = plot.category_centre(i);
    if (plot.horizontal) {
      if (w > room + 0.01) continue;
      canvas.text(label, texts[i], plot.left - w - 0.3 * s, c - 0.35 * s);
    } else {
      if (w + gap > static_cast<double>(step) * band + 0.01) continue;
      const double x = std::clamp(c - w / 2, canvas.x, canvas.x + canvas.width - w);
      canvas.text(label, texts[i], x, plot.bottom - 1.2 * s);
    }
  }
}

// Each outer level's texts below the inner labels (left of them for
// horizontal bars), each in the middle of the points it groups.
void draw_category_groups(Canvas& canvas, const Plot& plot, const CategoryGroups& groups,
                          const std::vector<std::string>& categories) {
  const double s = canvas.s;
  const ChartText label = canvas.label();
  const double band = plot.band();
  double column_right = plot.left - 0.3 * s - (plot.horizontal ? category_label_room(canvas, categories) : 0.0);
  for (std::size_t l = 0; l < groups.size(); ++l) {
    const std::vector<std::string>& level = groups[l];
    const double room = plot.horizontal ? group_room(canvas, level) : 0.0;
    column_right -= 0.6 * s;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < level.size() && i < plot.n; ++i) {
      if (!level[i].empty()) starts.push_back(i);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : plot.n;
      const double a = plot.category_at(static_cast<double>(starts[k]) * band);
      const double b = plot.category_at(static_cast<double>(end) * band);
      const double span = std::fabs(b - a);
      const std::string cut =
          fit_chart_text(level[starts[k]], label, static_cast<float>(plot.horizontal ? room : span - 0.4 * s));
      const double w = chart_text_width(cut, label);
      if (plot.horizontal) {
        canvas.text(label, cut, column_right - w, (a + b) / 2 - 0.35 * s);
      } else {
        const double x = std::clamp((a + b) / 2 - w / 2, canvas.x, canvas.x + canvas.width - w);
        canvas.text(label, cut, x, plot.bottom - 1.2 * s * static_cast<double>(l + 2));
      }
    }
    column_right -= room;
  }
}

// Under the axis labels, and up the left edge of the box.
void draw_axis_titles(Canvas& canvas, const Plot& plot, const ChartSpec& chart, double legend_top) {
  const double s = canvas.s;
  const ChartText style{static_cast<float>(s), kLabelGrey, true};
  if (const std::string& title = bottom_title(chart, plot.horizontal); !title.empty()) {
    const std::string cut = fit_chart_text(title, style, static_cast<float>(plot.width));
    const double w = chart_text_width(cut, style);
    canvas.text(style, cut, plot.left + (plot.width - w) / 2, legend_top + 0.5 * s);
  }
  if (const std::string& title = left_title(chart, plot.horizontal); !title.empty()) {
    const std::string cut = fit_chart_text(title, style, static_cast<float>(plot.height));
    const double w = chart_text_width(cut, style);
    canvas.upright_text(style, cut, canvas.x + 1.0 * s, plot.bottom + (plot.height - w) / 2);
  }
}

// A data label by its bar: `base` and `end` are where the bar starts and
// ends along the value axis, `across` its middle across it.
struct BarLabel {
  const std::string* text = nullptr;
  double base = 0;
  double end = 0;
  double across = 0;
  Rgb fill;
  LabelPosition position = LabelPosition::automatic;
};

void draw_bar_label(Canvas& canvas, const Plot& plot, const BarLabel& bar) {
  const std::string& text = *bar.text;
  const double gap = 0.3 * canvas.s;
  const bool inside = bar.position != LabelPosition::outside_end;
  const ChartText style = canvas.data_label(inside ? text_on(bar.fill) : kLabelGrey);
  // What the text takes along the value axis.
  const double extent = plot.horizontal ? chart_text_width(text, style) : style.size;
  const double direction = bar.end >= bar.base ? 1.0 : -1.0;
  double along = (bar.base + bar.end) / 2;
  if (bar.position == LabelPosition::outside_end) along = bar.end + direction * (gap + extent / 2);
  if (bar.position == LabelPosition::inside_end) along = bar.end - direction * (gap + extent / 2);
  if (bar.position == LabelPosition::inside_base) along = bar.base + direction * (gap + extent / 2);
  if (plot.horizontal) {
    canvas.centred_text(style, text, along, bar.across);
  } else {
    canvas.centred_text(style, text, bar.across, along);
  }
}

void draw_bars(Canvas& canvas, const Plot& plot, const ValueScale& scale, const ChartSpec& chart,
               const std::vector<std::vector<double>>& plotted, bool stacked) {
  std::vector<BarLabel> labels;
  const double band = plot.band();
  const double thickness =
      0.7 * band / (stacked ? 1.0 : static_cast<double>(std::max<std::size_t>(chart.series.size(), 1)));
  std::vector<double> pos_acc(plot.n, 0.0);
  std::vector<double> neg_acc(plot.n, 0.0);
  for (std::size_t k = 0; k < chart.series.size(); ++k) {
    std::string bars = fill_colour(series_colour(chart, k));
    for (std::size_t i = 0; i < plot.n; ++i) {
      const double v = finite(plotted[k][i]) ? plotted[k][i] : 0.0;
      double base = 0;
      double end = v;
      if (stacked) {
        double& acc = v >= 0 ? pos_acc[i] : neg_acc[i];
        base = acc;
        end = base + v;
        acc = end;
      }
      const double a = plot.value_at(scale, std::max(base, scale.min));
      const double b = plot.value_at(scale, std::max(end, scale.min));
      const double lo = std::min(a, b);
      const double len = std::fabs(b - a);
      // Along the category axis: the bar's two edges, in either order when reversed.
      const double from =
          (stacked ? 0.0 : thickness * static_cast<double>(k)) + static_cast<double>(i) * band + 0.15 * band;
      const double edge = std::min(plot.category_at(from), plot.category_at(from + thickness));
      if (plot.horizontal) {
        bars += point(lo, edge) + " " + point(len, thickness) + " re ";
      } else {
        bars += point(edge, lo) + " " + point(thickness, len) + " re ";
      }
      const ChartSeries& series = chart.series[k];
      if (i < series.labels.size() && !series.labels[i].empty()) {
        const LabelPosition position = series.label_position != LabelPosition::automatic ? series.label_position
                                       : stacked                                         ? LabelPosition::centre
                                                                                         : LabelPosition::outside_end;
        labels.push_back({&series.labels[i], a, b, edge + thickness / 2, series_colour(chart, k), position});
      }
    }
    canvas.content += bars + "f\n";
  }
  for (const BarLabel& label : labels) draw_bar_label(canvas, plot, label);
}

// A point of a line, area or scatter series; `base` is the lower edge of its
// band in a stacked area.
struct PlotPoint {
  double x = 0;
  double y = 0;
  double base = 0;
};

std::string stroked_line(const std::vector<PlotPoint>& points, const Rgb& colour) {
  std::string path = stroke_colour(colour) + "1.6 w 1 J 1 j " + point(points[0].x, points[0].y) + " m ";
  for (std::size_t p = 1; p < points.size(); ++p) path += point(points[p].x, points[p].y) + " l ";
  return path + "S\n";
}

std::string filled_area(const std::vector<PlotPoint>& points, const Rgb& colour, bool stacked, double baseline) {
  std::string path = fill_colour(colour) + point(points.front().x, stacked ? points.front().base : baseline) + " m ";
  for (const PlotPoint& p : points) path += point(p.x, p.y) + " l ";
  if (stacked) {
    for (auto p = points.rbegin(); p != points.rend(); ++p) path += point(p->x, p->base) + " l ";
    return path + "h f\n";
  }
  return path + point(points.back().x, baseline) + " l h f\n";
}

std::string scatter_markers(const std::vector<PlotPoint>& points, const Rgb& colour) {
  std::string path = fill_colour(colour);
  for (const PlotPoint& p : points) path += point(p.x - 1.5, p.y - 1.5) + " 3 3 re ";
  return path + "f\n";
}

// A point's data label, beside the point (right of it unless the chart says
// otherwise; on it for areas).
void draw_point_label(Canvas& canvas, const std::string& text, LabelPosition position, ChartKind kind, double px,
                      double py) {
  const ChartText style = canvas.data_label(kLabelGrey);
  const double gap = 0.4 * canvas.s;
  const double w = chart_text_width(text, style);
  if (position == LabelPosition::automatic) {
    position = kind == ChartKind::area ? LabelPosition::centre : LabelPosition::right;
  }
  switch (position) {
    case LabelPosition::above:
    case LabelPosition::outside_end:
      canvas.centred_text(style, text, px, py + gap + style.size / 2);
      break;
    case LabelPosition::below:
    case LabelPosition::inside_base:
      canvas.centred_text(style, text, px, py - gap - style.size / 2);
      break;
    case LabelPosition::left:
      canvas.centred_text(style, text, px - gap - w / 2, py);
      break;
    case LabelPosition::centre:
    case LabelPosition::inside_end:
      canvas.centred_text(style, text, px, py);
      break;
    case LabelPosition::right:
    case LabelPosition::automatic:
      canvas.centred_text(style, text, px + gap + w / 2, py);
      break;
  }
}

// Line, area and scatter series share their points.
void draw_point_series(Canvas& canvas, const Plot& plot, const ValueScale& scale, const ChartSpec& chart,
                       const std::vector<std::vector<double>>& plotted, bool stacked,
                       const std::optional<ValueScale>& x_scale) {
  struct PointLabel {
    const std::string* text = nullptr;
    LabelPosition position = LabelPosition::automatic;
    double x = 0;
    double y = 0;
  };
  std::vector<PointLabel> labels;
  std::vector<double> sums(plot.n, 0.0);
  for (std::size_t k = 0; k < chart.series.size(); ++k) {
    const ChartSeries& series = chart.series[k];
    std::vector<PlotPoint> points;
    for (std::size_t i = 0; i < plot.n; ++i) {
      double v = plotted[k][i];
      if (!finite(v)) continue;
      double base = 0;
      if (stacked) {
        base = sums[i];
        sums[i] += v;
        v = sums[i];
      }
      double px = plot.category_centre(i);
      if (x_scale && i < series.x_values.size() && finite(series.x_values[i])) {
        px = plot.category_at(x_scale->at(plottable(series.x_values[i]), plot.width));
      }
      points.push_back({px, plot.value_at(scale, v), plot.value_at(scale, base)});
      if (i < series.labels.size() && !series.labels[i].empty()) {
        labels.push_back({&series.labels[i], series.label_position, px, points.back().y});
      }
    }
    if (points.empty()) continue;
    const Rgb colour = series_colour(chart, k);
    if (chart.kind == ChartKind::line) {
      canvas.content += stroked_line(points, colour);
    } else if (chart.kind == ChartKind::area) {
      canvas.content += filled_area(points, colour, stacked, plot.value_at(scale, scale.min));
    } else {
      if (series.line && points.size() > 1) canvas.content += stroked_line(points, colour);
      if (series.markers) canvas.content += scatter_markers(points, colour);
    }
  }
  for (const PointLabel& label : labels) {
    draw_point_label(canvas, *label.text, label.position, chart.kind, label.x, label.y);
  }
}

void draw_axis_lines(Canvas& canvas, const Plot& plot) {
  canvas.content += "0.5 G 0.6 w " + point(plot.left, plot.bottom) + " m " + point(plot.right(), plot.bottom) +
                    " l S " + point(plot.left, plot.bottom) + " m " + point(plot.left, plot.top()) + " l S\n";
}

}  // namespace

void chart_series_color(std::vector<Rgb>& palette, const ThemeColors& theme, int i) {
  const auto slot = theme.find("accent" + std::to_string(i));
  if (slot != theme.end()) {
    palette.push_back(slot->second);
  } else {
    palette.push_back(kBuiltInPalette[static_cast<std::size_t>(std::clamp(i, 1, 6) - 1)]);
  }
}

double nice_step(double range) {
  // The drawing never asks outside these bounds; a NaN range asks for the smallest.
  range = std::isnan(range) ? 1e-12 : std::clamp(range, 1e-12, 4 * kAxisLimit);
  const double mag = std::pow(10.0, std::floor(std::log10(range / 5)));
  for (const double m : {1.0, 2.0, 2.5, 5.0}) {
    if (range / (m * mag) <= 5) return m * mag;
  }
  return 10 * mag;
}

std::string tick_label(double v) {
  char text[400];
  if (std::fabs(v) >= 1000 || v == std::trunc(v)) {
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (r.ec == std::errc{}) {
      std::string out(text, r.ptr);
      if (out == "-0") out = "0";
      return out;
    }
  }
  std::string out;
  const int n = std::snprintf(text, sizeof text, "%.2f", v);
  out.assign(text, static_cast<std::size_t>(std::max(n, 0)));
  while (!out.empty() && out.back() == '0') out.pop_back();
  while (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0") out = "0";
  return out;
}

void draw_chart(std::string& content, fonts::FontSubsets& subsets, const ChartSpec& chart, float x, float y,
                float width, float height) {
  if (chart.series.empty()) return;
  Canvas canvas{content, subsets, x, y, width, height, std::clamp(height / 22.0, 6.0, 10.0)};
  const double top = draw_title(canvas, chart.title);
  const double legend_top = draw_legend(canvas, chart);
  if (chart.kind == ChartKind::pie) {
    draw_pie(canvas, chart, top, legend_top);
    return;
  }

  std::size_t n = 1;
  for (const ChartSeries& series : chart.series) n = std::max(n, series.values.size());
  n = std::min(n, kMaxCategories);
  const bool stacked = chart.stacked && chart.kind != ChartKind::scatter;
  const bool percent = stacked && chart.percent;
  const auto plotted = plotted_values(chart, n, percent);
  const ValueScale scale = value_scale(value_range(chart, plotted, stacked), chart, chart.value_axis, percent);
  const std::vector<std::string> categories = category_texts(chart, n);
  const CategoryGroups& groups = category_groups(chart);
  const Plot plot = plot_area(canvas, chart, scale, top, legend_top, categories, groups);
  const std::optional<ValueScale> x_scale = scatter_x_scale(chart);

  draw_value_axis(canvas, plot, scale);
  draw_category_labels(canvas, plot, categories, x_scale);
  draw_category_groups(canvas, plot, groups, categories);
  draw_axis_titles(canvas, plot, chart, legend_top);
  if (chart.kind == ChartKind::bar) {
    draw_bars(canvas, plot, scale, chart, plotted, stacked);
  } else {
    draw_point_series(canvas, plot, scale, chart, plotted, stacked, x_scale);
  }
  draw_axis_lines(canvas, plot);
}

}  // namespace kavro::convert
