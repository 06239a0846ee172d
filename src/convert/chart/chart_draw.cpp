// Chart drawing: one title line, a legend row at the bottom, a value axis with
// nice tick steps and gridlines, category labels, then the series.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "convert/chart/chart.h"
#include "convert/chart/chart_internal.h"
#include "pdf/fixed_number.h"

namespace kavro::convert {

namespace {

// Keeps a hostile chart from drawing without bound.
constexpr std::size_t kMaxCategories = 1000;
constexpr int kMaxGridlines = 51;
constexpr double kPieSegmentAngle = 0.05;

const Rgb kBuiltInPalette[6] = {
    {0.267F, 0.447F, 0.769F}, {0.929F, 0.490F, 0.192F}, {0.647F, 0.647F, 0.647F},
    {1.0F, 0.753F, 0.0F},     {0.357F, 0.608F, 0.835F}, {0.439F, 0.678F, 0.278F},
};

std::string f2(double v) { return pdf::fixed_number(static_cast<float>(v), 2); }
std::string f3(double v) { return pdf::fixed_number(static_cast<float>(v), 3); }

std::string fill_colour(const Rgb& c) { return f3(c.r) + " " + f3(c.g) + " " + f3(c.b) + " rg "; }
std::string stroke_colour(const Rgb& c) { return f3(c.r) + " " + f3(c.g) + " " + f3(c.b) + " RG "; }

bool finite(double v) { return std::isfinite(v); }

double value_at(const ChartSeries& s, std::size_t i) {
  return i < s.values.size() && finite(s.values[i]) ? s.values[i] : 0.0;
}

Rgb palette_entry(const ChartSpec& chart, std::size_t k) {
  if (chart.palette.empty()) return kBuiltInPalette[k % 6];
  return chart.palette[k % chart.palette.size()];
}

Rgb series_colour(const ChartSpec& chart, std::size_t k) {
  if (chart.series[k].colour) return *chart.series[k].colour;
  return palette_entry(chart, k);
}

struct Entry {
  std::string name;
  Rgb colour;
};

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
  const double s = std::clamp(height / 22.0, 6.0, 10.0);
  double top = y + height;
  const Rgb label_grey{0.3F, 0.3F, 0.3F};
  const ChartText label{static_cast<float>(s), label_grey, false};

  if (!chart.title.empty()) {
    const ChartText title{static_cast<float>(1.3 * s), Rgb{0.2F, 0.2F, 0.2F}, true};
    const std::string cut = fit_chart_text(chart.title, title, width);
    const double w = chart_text_width(cut, title);
    emit_chart_text(content, subsets, title, cut, static_cast<float>(x + (width - w) / 2),
                    static_cast<float>(top - 1.4 * s));
    top = y + height - 2.2 * s;
  }

  // Legend.
  std::vector<Entry> entries;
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
  const double slot = width / static_cast<double>(std::max<std::size_t>(entries.size(), 1));
  double cursor = x;
  for (const Entry& e : entries) {
    if (e.name.empty()) continue;
    const std::string cut = fit_chart_text(e.name, label, static_cast<float>(std::max(slot - 1.6 * s, 3 * s)));
    const double w = chart_text_width(cut, label);
    if (cursor + 1.2 * s + w > x + width) break;
    content +=
        fill_colour(e.colour) + f2(cursor) + " " + f2(y + 0.4 * s) + " " + f2(0.8 * s) + " " + f2(0.8 * s) + " re f\n";
    emit_chart_text(content, subsets, label, cut, static_cast<float>(cursor + 1.1 * s),
                    static_cast<float>(y + 0.45 * s));
    cursor += 2.2 * s + w;
  }
  const double legend_top = y + 1.8 * s;

  if (chart.kind == ChartKind::pie) {
    const ChartSeries& first = chart.series.front();
    std::vector<double> slices;
    double total = 0;
    for (const double v : first.values) {
      slices.push_back(finite(v) && v > 0 ? v : 0.0);
      total += slices.back();
    }
    if (total <= 0) return;
    const double avail = top - legend_top;
    const double r = std::max(4.0, 0.44 * std::min<double>(width, avail));
    const double cx = x + width / 2.0;
    const double cy = legend_top + avail / 2;
    double start = std::numbers::pi / 2;
    for (std::size_t k = 0; k < slices.size(); ++k) {
      const double sweep = 2 * std::numbers::pi * slices[k] / total;
      if (sweep <= 0) continue;
      const auto segments = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(sweep / kPieSegmentAngle)));
      std::string path = fill_colour(palette_entry(chart, k)) + f2(cx) + " " + f2(cy) + " m ";
      for (std::size_t seg = 0; seg <= segments; ++seg) {
        const double a = start - static_cast<double>(seg) * sweep / static_cast<double>(segments);
        path += f2(cx + r * std::cos(a)) + " " + f2(cy + r * std::sin(a)) + " l ";
      }
      content += path + "h f\n";
      start -= sweep;
    }
    content += "1 1 1 RG 0.8 w " + f2(cx) + " " + f2(cy) + " m " + f2(cx) + " " + f2(cy + r) + " l S\n";
    return;
  }

  // Categories.
  std::size_t n = 1;
  for (const ChartSeries& series : chart.series) n = std::max(n, series.values.size());
  n = std::min(n, kMaxCategories);
  const auto category_label = [&](std::size_t i) {
    for (const ChartSeries& series : chart.series) {
      if (i < series.categories.size() && !series.categories[i].empty()) return series.categories[i];
    }
    return std::to_string(i + 1);
  };

  // Value range, always including zero.
  const bool stacked = chart.stacked && chart.kind != ChartKind::scatter;
  Span range;
  if (stacked) {
    for (std::size_t i = 0; i < n; ++i) {
      double pos = 0;
      double neg = 0;
      for (const ChartSeries& series : chart.series) {
        const double v = value_at(series, i);
        (v >= 0 ? pos : neg) += v;
      }
      range.max = std::max(range.max, pos);
      range.min = std::min(range.min, neg);
    }
  } else {
    for (const ChartSeries& series : chart.series) {
      for (const double v : series.values) {
        if (!finite(v)) continue;
        range.min = std::min(range.min, v);
        range.max = std::max(range.max, v);
      }
    }
  }
  range = widen(range);
  const double step = nice_step(range.max - range.min);
  const double axis_min = std::floor(range.min / step) * step;
  const double axis_max = std::ceil(range.max / step) * step;
  const double span = std::max(axis_max - axis_min, 1e-12);
  const double tick_count = std::max(0.0, std::round((axis_max - axis_min) / step));
  double maxw = 0;
  for (int j = 0; j <= static_cast<int>(std::min(tick_count, 1e6)); ++j) {
    maxw = std::max<double>(maxw, chart_text_width(tick_label(j * step + axis_min), label));
  }

  const bool horizontal = chart.horizontal && chart.kind == ChartKind::bar;
  const double plot_left = x + (horizontal ? 6 * s : maxw + 0.6 * s);
  const double plot_bottom = legend_top + 1.6 * s;
  const double plot_width = std::max(10.0, x + width - plot_left - 4);
  const double plot_height = std::max(10.0, top - plot_bottom - 4);
  const double right = plot_left + plot_width;
  const double plot_top = plot_bottom + plot_height;
  const double axis_len = horizontal ? plot_width : plot_height;
  const auto position = [&](double v) { return (v - axis_min) / span * axis_len; };

  for (int j = 0; j < kMaxGridlines; ++j) {
    const double t = j * step + axis_min;
    if (t > axis_max + step * 1e-6) break;
    const double p = position(t);
    const std::string text = tick_label(t);
    const double w = chart_text_width(text, label);
    if (horizontal) {
      const double px = plot_left + p;
      content += "0.85 G 0.4 w " + f2(px) + " " + f2(plot_bottom) + " m " + f2(px) + " " + f2(plot_top) + " l S\n";
      emit_chart_text(content, subsets, label, text, static_cast<float>(px - w / 2),
                      static_cast<float>(plot_bottom - 1.2 * s));
    } else {
      const double py = plot_bottom + p;
      content += "0.85 G 0.4 w " + f2(plot_left) + " " + f2(py) + " m " + f2(right) + " " + f2(py) + " l S\n";
      emit_chart_text(content, subsets, label, text, static_cast<float>(plot_left - w - 0.3 * s),
                      static_cast<float>(py - 0.35 * s));
    }
  }

  const double band = (horizontal ? plot_height : plot_width) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double fi = static_cast<double>(i);
    const std::string cut =
        fit_chart_text(category_label(i), label, static_cast<float>(horizontal ? 5.6 * s : band - 2));
    const double w = chart_text_width(cut, label);
    if (horizontal) {
      const double c = plot_top - (fi + 0.5) * band;
      emit_chart_text(content, subsets, label, cut, static_cast<float>(plot_left - w - 0.3 * s),
                      static_cast<float>(c - 0.35 * s));
    } else {
      emit_chart_text(content, subsets, label, cut, static_cast<float>(plot_left + (fi + 0.5) * band - w / 2),
                      static_cast<float>(plot_bottom - 1.2 * s));
    }
  }

  if (chart.kind == ChartKind::bar) {
    const double group = 0.7 * band;
    const double t = group / (stacked ? 1.0 : static_cast<double>(std::max<std::size_t>(chart.series.size(), 1)));
    std::vector<double> pos_acc(n, 0.0);
    std::vector<double> neg_acc(n, 0.0);
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
      std::string bars = fill_colour(series_colour(chart, k));
      for (std::size_t i = 0; i < n; ++i) {
        const double v = value_at(chart.series[k], i);
        double base = 0;
        double end = v;
        if (stacked) {
          double& acc = v >= 0 ? pos_acc[i] : neg_acc[i];
          base = acc;
          end = base + v;
          acc = end;
        }
        base = std::max(base, axis_min);
        end = std::max(end, axis_min);
        const double a = position(base);
        const double b = position(end);
        const double lo = std::min(a, b);
        const double len = std::fabs(b - a);
        const double o = (stacked ? 0.0 : t * static_cast<double>(k)) + static_cast<double>(i) * band + 0.15 * band;
        if (horizontal) {
          bars += f2(plot_left + lo) + " " + f2(plot_top - o - t) + " " + f2(len) + " " + f2(t) + " re ";
        } else {
          bars += f2(plot_left + o) + " " + f2(plot_bottom + lo) + " " + f2(t) + " " + f2(len) + " re ";
        }
      }
      content += bars + "f\n";
    }
  } else {
    // Line, area and scatter share their points.
    std::optional<Span> x_range;
    if (chart.kind == ChartKind::scatter) {
      for (const ChartSeries& series : chart.series) {
        for (const double xv : series.x_values) {
          if (!finite(xv)) continue;
          if (!x_range) x_range = Span{xv, xv};
          x_range->min = std::min(x_range->min, xv);
          x_range->max = std::max(x_range->max, xv);
        }
      }
    }
    double x_min = 0;
    double x_span = 1;
    if (x_range) {
      const Span r = widen(*x_range);
      const double xs = nice_step(r.max - r.min);
      x_min = std::floor(r.min / xs) * xs;
      x_span = std::max(std::ceil(r.max / xs) * xs - x_min, 1e-12);
    }
    std::vector<double> sums(n, 0.0);
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
      const ChartSeries& series = chart.series[k];
      std::vector<std::pair<double, double>> points;
      for (std::size_t i = 0; i < n && i < series.values.size(); ++i) {
        double v = series.values[i];
        if (!finite(v)) continue;
        if (stacked) {
          sums[i] += v;
          v = sums[i];
        }
        double px = plot_left + (static_cast<double>(i) + 0.5) * band;
        if (chart.kind == ChartKind::scatter && x_range && i < series.x_values.size() && finite(series.x_values[i])) {
          px = plot_left + (series.x_values[i] - x_min) / x_span * plot_width;
        }
        points.emplace_back(px, plot_bottom + position(v));
      }
      if (points.empty()) continue;
      const Rgb colour = series_colour(chart, k);
      std::string path;
      if (chart.kind == ChartKind::line) {
        path = stroke_colour(colour) + "1.6 w 1 J 1 j " + f2(points[0].first) + " " + f2(points[0].second) + " m ";
        for (std::size_t p = 1; p < points.size(); ++p)
          path += f2(points[p].first) + " " + f2(points[p].second) + " l ";
        path += "S\n";
      } else if (chart.kind == ChartKind::area) {
        path = fill_colour(colour) + f2(points.front().first) + " " + f2(plot_bottom) + " m ";
        for (const auto& [px, py] : points) path += f2(px) + " " + f2(py) + " l ";
        path += f2(points.back().first) + " " + f2(plot_bottom) + " l h f\n";
      } else {
        path = fill_colour(colour);
        for (const auto& [px, py] : points) path += f2(px - 1.5) + " " + f2(py - 1.5) + " 3 3 re ";
        path += "f\n";
      }
      content += path;
    }
  }
  content += "0.5 G 0.6 w " + f2(plot_left) + " " + f2(plot_bottom) + " m " + f2(right) + " " + f2(plot_bottom) +
             " l S " + f2(plot_left) + " " + f2(plot_bottom) + " m " + f2(plot_left) + " " + f2(plot_top) + " l S\n";
}

}  // namespace kavro::convert
