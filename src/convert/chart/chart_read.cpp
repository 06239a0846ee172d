// The chart reader: one pass over the tokens of a chart part with a few flags
// that remember where it stands; only the values cached in the part count.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "convert/chart/chart.h"
#include "convert/drawingml/color.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

namespace {

// Bounds every list of a series, whatever index a hostile part gives.
constexpr std::uint64_t kMaxPointIndex = 9999;
constexpr std::size_t kMaxSeries = 50;
constexpr std::size_t kMaxTitleBytes = 300;

enum class Context : std::uint8_t { none, tx, cat, val, x_val, y_val };

std::optional<ChartKind> chart_element_kind(std::string_view name) {
  if (name == "c:barChart" || name == "c:bar3DChart") return ChartKind::bar;
  if (name == "c:lineChart" || name == "c:line3DChart" || name == "c:radarChart" || name == "c:stockChart") {
    return ChartKind::line;
  }
  if (name == "c:areaChart" || name == "c:area3DChart") return ChartKind::area;
  if (name == "c:pieChart" || name == "c:pie3DChart" || name == "c:ofPieChart" || name == "c:doughnutChart") {
    return ChartKind::pie;
  }
  if (name == "c:scatterChart" || name == "c:bubbleChart") return ChartKind::scatter;
  return std::nullopt;
}

std::uint64_t point_index(std::string_view attributes) {
  std::string_view text = xml_attr(attributes, "idx").value_or("");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return 0;
  return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

double read_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars takes neither a plus sign nor "inf"/"nan" words that a chart
  // value never holds; refuse anything but digits, point and exponent.
  if (digits.empty() || digits.find_first_not_of("0123456789.eE+-") != std::string_view::npos ||
      !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ptr != digits.data() + digits.size()) return std::numeric_limits<double>::quiet_NaN();
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; strtod
    // gives infinity and zero there, and the text is plain C notation here.
    value = std::strtod(std::string(digits).c_str(), nullptr);
  } else if (r.ec != std::errc{}) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return negative ? -value : value;
}

template <typename T>
void set_point(std::vector<T>& list, std::uint64_t index, T value, const T& filler) {
  if (index > kMaxPointIndex) return;
  const auto at = static_cast<std::size_t>(index);
  if (list.size() <= at) list.resize(at + 1, filler);
  list[at] = std::move(value);
}

}  // namespace

std::optional<ChartSpec> read_chart(std::string_view part_text, const ThemeColors& theme) {
  ChartSpec chart;
  for (int i = 1; i <= 6; ++i) chart_series_color(chart.palette, theme, i);

  std::optional<std::string_view> chart_element;
  bool chart_open = false;
  ChartSeries series;
  bool series_open = false;
  Context context = Context::none;
  std::uint64_t point = 0;
  bool in_title = false;
  bool in_text_run = false;
  bool in_value = false;
  bool in_data_point = false;
  bool in_shape_properties = false;
  bool in_line = false;
  bool fill_armed = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  for (const XmlToken& token : tokenize_xml(part_text)) {
    const std::string_view name = token.name;
    if (token.kind == XmlToken::Kind::start) {
      if (fill_armed) {
        fill_armed = false;
        if (name == "a:srgbClr" || name == "a:sysClr" || name == "a:schemeClr" || name == "a:prstClr") {
          series.colour = read_drawing_color(name, token.attributes, theme);
        }
      }
      if (const auto kind = chart_element_kind(name)) {
        if (!chart_element) {
          chart.kind = *kind;
          chart_element = name;
          chart_open = true;
        }
      } else if (chart_open && name == "c:barDir") {
        chart.horizontal = xml_attr(token.attributes, "val") == "bar";
      } else if (chart_open && name == "c:grouping") {
        chart.stacked = xml_attr(token.attributes, "val").value_or("").find("tacked") != std::string_view::npos;
      } else if (chart_open && name == "c:ser") {
        series = ChartSeries{};
        series_open = true;
        context = Context::none;
        in_data_point = false;
        in_shape_properties = false;
      } else if (series_open && name == "c:tx") {
        if (context == Context::none) context = Context::tx;
      } else if (series_open && name == "c:cat") {
        context = Context::cat;
      } else if (series_open && name == "c:val") {
        context = Context::val;
      } else if (series_open && name == "c:xVal") {
        context = Context::x_val;
      } else if (series_open && name == "c:yVal") {
        context = Context::y_val;
      } else if (series_open && name == "c:dPt") {
        in_data_point = true;
      } else if (series_open && name == "c:spPr") {
        if (context == Context::none && !in_data_point) in_shape_properties = true;
      } else if (name == "c:pt") {
        point = point_index(token.attributes);
      } else if (name == "c:v") {
        in_value = true;
      } else if (name == "c:title") {
        if (!series_open) in_title = true;
      } else if (name == "a:t") {
        if (in_title) in_text_run = true;
      } else if (name == "a:ln") {
        in_line = true;
      } else if (name == "a:solidFill") {
        if (in_shape_properties && !in_line && !series.colour) fill_armed = true;
      }
    } else if (token.kind == XmlToken::Kind::end) {
      if (chart_open && chart_element && name == *chart_element) {
        chart_open = false;
      } else if (name == "c:ser" && series_open) {
        series_open = false;
        if (chart.series.size() < kMaxSeries) chart.series.push_back(std::move(series));
        series = ChartSeries{};
      } else if (name == "c:tx" || name == "c:cat" || name == "c:val" || name == "c:xVal" || name == "c:yVal") {
        context = Context::none;
      } else if (name == "c:dPt") {
        in_data_point = false;
      } else if (name == "c:spPr") {
        in_shape_properties = false;
      } else if (name == "c:title") {
        in_title = false;
      } else if (name == "a:t") {
        in_text_run = false;
      } else if (name == "c:v") {
        in_value = false;
      } else if (name == "a:ln") {
        in_line = false;
      } else if (name == "a:solidFill") {
        fill_armed = false;
      }
    } else {
      if (in_title && in_text_run) {
        if (chart.title.size() < kMaxTitleBytes) chart.title += xml_unescape(name);
      }
      if (in_value && series_open && context != Context::none) {
        std::string text = xml_unescape(name);
        switch (context) {
          case Context::tx:
            series.name = std::move(text);
            break;
          case Context::cat:
            set_point(series.categories, point, std::move(text), std::string());
            break;
          case Context::val:
          case Context::y_val:
            set_point(series.values, point, read_number(text), nan);
            break;
          case Context::x_val:
            set_point(series.x_values, point, read_number(text), nan);
            break;
          case Context::none:
            break;
        }
      }
    }
  }
  if (chart.series.empty()) return std::nullopt;
  for (ChartSeries& s : chart.series) {
    if (s.values.empty()) s.values.push_back(nan);
  }
  return chart;
}

}  // namespace kavro::convert
