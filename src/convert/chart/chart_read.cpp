// The chart reader: one pass over the tokens of a chart part with a few flags
// that remember where it stands; only the values cached in the part count.
// Axes come after the plot in a part, so what depends on them (which axis is
// which, how numeric categories read) is settled once the pass is over.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "convert/chart/chart.h"
#include "convert/chart/chart_cells.h"
#include "convert/drawingml/color.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/workbook_parts.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

namespace {

// Bounds every list of a series, whatever index a hostile part gives.
constexpr std::uint64_t kMaxPointIndex = 9999;
constexpr std::size_t kMaxSeries = 50;
constexpr std::size_t kMaxTitleBytes = 300;
// Axes a plot area may hold before the rest are ignored.
constexpr std::size_t kMaxAxes = 16;
// Levels of multi-level categories beyond these are not shown.
constexpr std::size_t kMaxCategoryGroupLevels = 3;
// What a title with no text of its own shows.
constexpr std::string_view kDefaultChartTitle = "Chart Title";
constexpr std::string_view kDefaultAxisTitle = "Axis Title";

// Chart parts name their elements by these namespaces (transitional and
// strict forms); producers differ in the prefixes they give them.
constexpr NamespacePrefix kChartNamespaces[] = {
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", "c"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://purl.oclc.org/ooxml/drawingml/chart", "c"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
    {"http://schemas.microsoft.com/office/drawing/2012/chart", "c15"},
};

// What a series' element being read gives: its name, categories, values,
// or the texts its data labels take from cells.
enum class Context : std::uint8_t { none, tx, cat, val, x_val, y_val, label_range };
constexpr std::size_t kContexts = 7;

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

bool is_axis_element(std::string_view name) {
  return name == "c:catAx" || name == "c:dateAx" || name == "c:valAx" || name == "c:serAx";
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

bool is_general(std::string_view code) {
  if (code.size() != 7) return false;
  for (std::size_t i = 0; i < 7; ++i) {
    if (std::tolower(static_cast<unsigned char>(code[i])) != "general"[i]) return false;
  }
  return true;
}

// One axis of the plot area as the part describes it.
struct AxisRecord {
  std::string name;  // c:catAx, c:dateAx, c:valAx or c:serAx
  std::string id;
  std::string title;
  std::optional<std::string> format;  // c:numFmt formatCode
  bool source_linked = false;         // the format is the data's own
  bool reversed = false;
};

// A piece of a data label's own text: as written, or a field that shows
// one of the point's values.
enum class LabelField : std::uint8_t { none, value, x_value, series_name, category_name, percent, cell_range };

struct LabelPiece {
  LabelField field = LabelField::none;
  std::string text;  // as written; what a field shows when it is none of the known ones
};

LabelField label_field(std::string_view type) {
  if (type == "VALUE" || type == "YVALUE") return LabelField::value;
  if (type == "XVALUE") return LabelField::x_value;
  if (type == "SERIESNAME") return LabelField::series_name;
  if (type == "CATEGORYNAME") return LabelField::category_name;
  if (type == "PERCENTAGE") return LabelField::percent;
  if (type == "CELLRANGE") return LabelField::cell_range;
  return LabelField::none;
}

// What a data label shows, as one dLbls or dLbl element says it; unset
// flags are taken from the level above (chart type, series, point).
struct LabelFlags {
  std::optional<bool> value;
  std::optional<bool> series_name;
  std::optional<bool> category_name;
  std::optional<bool> percent;
  std::optional<bool> cell_range;  // the point's text from the series' label cells
  std::optional<bool> deleted;
  std::optional<LabelPosition> position;
  std::optional<std::string> format;  // not linked to the source
  std::optional<std::string> separator;
  std::optional<std::vector<LabelPiece>> text;  // a point's own text, shown instead
};

LabelFlags merge_flags(const LabelFlags& over, const LabelFlags& under) {
  LabelFlags out = under;
  const auto take = [](auto& to, const auto& from) {
    if (from) to = from;
  };
  take(out.value, over.value);
  take(out.series_name, over.series_name);
  take(out.category_name, over.category_name);
  take(out.percent, over.percent);
  take(out.cell_range, over.cell_range);
  take(out.deleted, over.deleted);
  take(out.position, over.position);
  take(out.format, over.format);
  take(out.separator, over.separator);
  take(out.text, over.text);
  return out;
}

// The data labels of a chart type or a series, with those of single points.
struct LabelSet {
  LabelFlags all;
  std::map<std::uint64_t, LabelFlags> points;
};

std::optional<LabelPosition> label_position(std::string_view value) {
  if (value == "outEnd") return LabelPosition::outside_end;
  if (value == "inEnd") return LabelPosition::inside_end;
  if (value == "ctr") return LabelPosition::centre;
  if (value == "inBase") return LabelPosition::inside_base;
  if (value == "t") return LabelPosition::above;
  if (value == "b") return LabelPosition::below;
  if (value == "l") return LabelPosition::left;
  if (value == "r") return LabelPosition::right;
  if (value == "bestFit") return LabelPosition::automatic;
  return std::nullopt;
}

// A flag element: set unless its value says otherwise.
bool flag_value(std::string_view attributes) {
  const auto val = xml_attr(attributes, "val");
  return !val || *val == "1" || *val == "true";
}

std::string number_text(double value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return r.ec == std::errc{} ? std::string(buffer, r.ptr) : std::string();
}

// What a series refers to beside what it caches: the cell references of its
// name, categories and values, whether each list was cached, and its labels.
struct SeriesSource {
  std::array<std::string, kContexts> formulas;
  std::array<bool, kContexts> cached{};
  std::vector<std::string> range_labels;  // the label cells' texts, by point
  std::string value_format;
  std::string x_format;
  LabelSet labels;
  bool own_labels = false;
};

// Numeric categories are kept as written until the axes are known.
struct CategorySource {
  bool numeric = false;
  std::string format;                      // the cache's format code
  std::vector<std::string> point_formats;  // a point's own, by index
};

// The format code an axis shows numbers in (numeric categories, tick
// values): the axis' own unless it follows the data, then the data's; a date
// axis shows dates even when neither says how.
std::string axis_format(const AxisRecord* axis, std::string_view source, const SheetLocale& locale) {
  const bool axis_has_format = axis && axis->format && !axis->format->empty() && !is_general(*axis->format);
  if (axis_has_format && !axis->source_linked) return *axis->format;
  if (!source.empty() && !is_general(source)) return std::string(source);
  if (axis_has_format) return *axis->format;
  if (axis && axis->name == "c:dateAx") return builtin_format_code(14, locale);
  return "General";
}

class ChartReader {
 public:
  explicit ChartReader(const ThemeColors& theme) : theme_(theme) {
    for (int i = 1; i <= 6; ++i) chart_series_color(chart_.palette, theme, i);
    // A title being read points into this list, which must not move.
    axes_.reserve(kMaxAxes);
  }

  void start(std::string_view name, std::string_view attributes);
  void end(std::string_view name);
  void text(std::string_view text);  // unescaped
  std::optional<ChartSpec> finish(const SheetLocale& locale, const ChartCellLookup& cells);

 private:
  void start_plot_child(std::string_view name, std::string_view attributes);
  void start_series_child(std::string_view name, std::string_view attributes);
  void start_axis_child(std::string_view name, std::string_view attributes);
  void close_series();
  void end_title();
  void end_label_text() { in_label_text_ = in_label_run_ = in_label_field_ = false; }
  void start_label_child(std::string_view name, std::string_view attributes);
  void resolve_references(const ChartCellLookup& cells);
  void make_labels(const SheetLocale& locale);
  const AxisRecord* axis_with_id(std::size_t position) const;
  void settle_axes(const SheetLocale& locale);

  const ThemeColors& theme_;
  ChartSpec chart_;
  const double nan_ = std::numeric_limits<double>::quiet_NaN();

  std::optional<std::string> plot_element_;
  bool plot_open_ = false;
  std::vector<std::string> plot_axis_ids_;
  bool scatter_lines_ = false;

  ChartSeries series_;
  CategorySource categories_;
  std::vector<CategorySource> category_sources_;  // by appended series
  SeriesSource source_;
  std::vector<SeriesSource> series_sources_;  // by appended series
  LabelSet group_labels_;
  LabelSet* labels_ = nullptr;  // the data labels being read
  LabelFlags point_label_;
  std::optional<std::uint64_t> label_point_;  // a dLbl being read, by its idx
  bool in_label_point_ = false;
  bool in_separator_ = false;
  bool in_formula_ = false;
  bool series_open_ = false;
  bool line_hidden_ = false;
  Context context_ = Context::none;
  std::uint64_t point_ = 0;

  std::vector<AxisRecord> axes_;
  bool axis_open_ = false;
  DateSystem dates_ = DateSystem::from_1900;

  std::string* title_ = nullptr;  // the title being read: the chart's or an axis'
  bool title_has_text_ = false;   // its own text, written or from a cell
  bool chart_title_default_ = false;
  std::size_t all_series_ = 0;  // of every plot, also those not shown
  bool in_title_value_ = false;
  bool in_cached_text_ = false;  // in a c:v, wherever it stands
  bool in_label_text_ = false;   // a point's own label text
  bool in_label_run_ = false;
  bool in_label_field_ = false;
  std::size_t category_levels_ = 0;  // c:lvl elements so far in the categories
  bool in_text_run_ = false;
  bool in_value_ = false;
  bool in_format_code_ = false;
  bool in_data_point_ = false;
  bool in_marker_ = false;
  bool in_shape_properties_ = false;
  bool in_line_ = false;
  bool fill_armed_ = false;
};

void ChartReader::start(std::string_view name, std::string_view attributes) {
  if (name == "c:ser") ++all_series_;
  if (name == "c:v") in_cached_text_ = true;
  if (name == "c:dLbls" && (series_open_ || plot_open_)) {
    labels_ = series_open_ ? &source_.labels : &group_labels_;
    source_.own_labels = source_.own_labels || series_open_;
    return;
  }
  if (labels_) {
    start_label_child(name, attributes);
    return;
  }
  if (fill_armed_) {
    fill_armed_ = false;
    if (is_drawing_color(name)) {
      series_.colour = read_drawing_color(name, attributes, theme_);
    }
  }
  if (const auto kind = chart_element_kind(name)) {
    if (!plot_element_) {
      chart_.kind = *kind;
      plot_element_ = std::string(name);
      plot_open_ = true;
    }
  } else if (series_open_) {
    start_series_child(name, attributes);
  } else if (plot_open_) {
    start_plot_child(name, attributes);
  } else if (name == "c:date1904") {
    const auto val = xml_attr(attributes, "val");
    // A flag element without a value is set.
    dates_ = !val || val == "1" || val == "true" ? DateSystem::from_1904 : DateSystem::from_1900;
  } else if (is_axis_element(name)) {
    if (axes_.size() < kMaxAxes) {
      axes_.push_back(AxisRecord{.name = std::string(name)});
      axis_open_ = true;
    }
  } else if (axis_open_) {
    start_axis_child(name, attributes);
  } else if (name == "c:title") {
    title_ = &chart_.title;
    title_has_text_ = false;
  }
  if (title_) {
    // The text of a title from a cell is the cell's cached value.
    if (name == "c:tx") title_has_text_ = true;
    if (name == "a:t") in_text_run_ = true;
    if (name == "c:v") in_title_value_ = true;
  }
}

void ChartReader::start_plot_child(std::string_view name, std::string_view attributes) {
  const std::string_view val = xml_attr(attributes, "val").value_or("");
  if (name == "c:barDir") {
    chart_.horizontal = val == "bar";
  } else if (name == "c:grouping") {
    chart_.stacked = val.find("tacked") != std::string_view::npos;
    chart_.percent = val == "percentStacked";
  } else if (name == "c:scatterStyle") {
    // "marker" alone draws no line; the line styles join the points unless
    // a series hides its line.
    scatter_lines_ = val == "line" || val == "lineMarker" || val == "smooth" || val == "smoothMarker";
  } else if (name == "c:axId") {
    plot_axis_ids_.emplace_back(val);
  } else if (name == "c:ser") {
    series_ = ChartSeries{};
    categories_ = CategorySource{};
    source_ = SeriesSource{};
    series_open_ = true;
    line_hidden_ = false;
    context_ = Context::none;
    in_data_point_ = false;
    in_marker_ = false;
    in_shape_properties_ = false;
  }
}

void ChartReader::start_series_child(std::string_view name, std::string_view attributes) {
  if (name == "c:tx") {
    if (context_ == Context::none) context_ = Context::tx;
  } else if (name == "c:cat") {
    context_ = Context::cat;
    category_levels_ = 0;
  } else if (name == "c:lvl") {
    if (context_ == Context::cat) ++category_levels_;
  } else if (name == "c:val") {
    context_ = Context::val;
  } else if (name == "c15:datalabelsRange") {
    context_ = Context::label_range;
  } else if (name == "c:xVal") {
    context_ = Context::x_val;
  } else if (name == "c:yVal") {
    context_ = Context::y_val;
  } else if (name == "c:dPt") {
    in_data_point_ = true;
  } else if (name == "c:marker") {
    if (!in_data_point_) in_marker_ = true;
  } else if (name == "c:symbol") {
    if (in_marker_) series_.markers = xml_attr(attributes, "val") != "none";
  } else if (name == "c:spPr") {
    if (context_ == Context::none && !in_data_point_) in_shape_properties_ = true;
  } else if (name == "c:f" || name == "c15:f") {
    in_formula_ = context_ != Context::none;
  } else if (name == "c:pt") {
    source_.cached[static_cast<std::size_t>(context_)] = true;
    point_ = point_index(attributes);
    if (context_ == Context::cat) {
      if (const auto format = xml_attr(attributes, "formatCode")) {
        set_point(categories_.point_formats, point_, xml_unescape(*format), std::string());
      }
    }
  } else if (name == "c:v") {
    source_.cached[static_cast<std::size_t>(context_)] = true;
    in_value_ = true;
  } else if (context_ == Context::cat && (name == "c:numRef" || name == "c:numLit")) {
    categories_.numeric = true;
  } else if (name == "c:formatCode") {
    in_format_code_ = true;
  } else if (name == "a:ln") {
    in_line_ = true;
  } else if (name == "a:noFill") {
    // The series' own outline, not its markers': a hidden line.
    if (in_shape_properties_ && in_line_ && !in_marker_) line_hidden_ = true;
  } else if (name == "a:solidFill") {
    if (in_shape_properties_ && !in_line_ && !series_.colour) fill_armed_ = true;
  }
}

void ChartReader::start_label_child(std::string_view name, std::string_view attributes) {
  if (name == "c:dLbl") {
    in_label_point_ = true;
    point_label_ = {};
    label_point_.reset();
    end_label_text();
    return;
  }
  if (in_label_text_) {
    std::vector<LabelPiece>& pieces = point_label_.text ? *point_label_.text : point_label_.text.emplace();
    if (name == "a:p" && !pieces.empty()) {
      pieces.push_back({LabelField::none, " "});
    } else if (name == "a:fld") {
      pieces.push_back({label_field(xml_attr(attributes, "type").value_or("")), ""});
      in_label_field_ = true;
    } else if (name == "a:t" || name == "c:v") {
      in_label_run_ = true;
    }
    return;
  }
  LabelFlags& flags = in_label_point_ ? point_label_ : labels_->all;
  if (name == "c:tx" && in_label_point_) {
    flags.text.emplace();
    in_label_text_ = true;
    return;
  }
  if (name == "c:idx" && in_label_point_) {
    const auto value = parse_number(xml_attr(attributes, "val"));
    if (value && *value >= 0 && *value <= static_cast<double>(kMaxPointIndex)) {
      label_point_ = static_cast<std::uint64_t>(*value);
    }
  } else if (name == "c:delete") {
    flags.deleted = flag_value(attributes);
  } else if (name == "c:showVal") {
    flags.value = flag_value(attributes);
  } else if (name == "c:showSerName") {
    flags.series_name = flag_value(attributes);
  } else if (name == "c:showCatName") {
    flags.category_name = flag_value(attributes);
  } else if (name == "c:showPercent") {
    flags.percent = flag_value(attributes);
  } else if (name == "c15:showDataLabelsRange") {
    flags.cell_range = flag_value(attributes);
  } else if (name == "c:dLblPos") {
    flags.position = label_position(xml_attr(attributes, "val").value_or(""));
  } else if (name == "c:numFmt") {
    const auto linked = xml_attr(attributes, "sourceLinked");
    if (linked != "1" && linked != "true") flags.format = xml_unescape(xml_attr(attributes, "formatCode").value_or(""));
  } else if (name == "c:separator") {
    flags.separator = std::string();
    in_separator_ = true;
  }
}

void ChartReader::start_axis_child(std::string_view name, std::string_view attributes) {
  AxisRecord& axis = axes_.back();
  if (name == "c:axId") {
    axis.id = xml_attr(attributes, "val").value_or("");
  } else if (name == "c:orientation") {
    axis.reversed = xml_attr(attributes, "val") == "maxMin";
  } else if (name == "c:numFmt") {
    axis.format = xml_unescape(xml_attr(attributes, "formatCode").value_or(""));
    const auto linked = xml_attr(attributes, "sourceLinked");
    axis.source_linked = linked == "1" || linked == "true";
  } else if (name == "c:title") {
    title_ = &axis.title;
    title_has_text_ = false;
  }
}

void ChartReader::end(std::string_view name) {
  if (name == "c:v") in_cached_text_ = false;
  if (labels_) {
    if (name == "c:dLbls") {
      labels_ = nullptr;
      in_label_point_ = false;
      end_label_text();
    } else if (name == "c:dLbl") {
      if (label_point_) labels_->points[*label_point_] = point_label_;
      in_label_point_ = false;
      end_label_text();
    } else if (name == "c:separator") {
      in_separator_ = false;
    } else if (name == "c:tx") {
      in_label_text_ = false;
    } else if (name == "a:fld") {
      in_label_field_ = false;
    } else if (name == "a:t" || name == "c:v") {
      in_label_run_ = false;
    }
    return;
  }
  if (name == "c:f" || name == "c15:f") in_formula_ = false;
  if (plot_open_ && plot_element_ && name == *plot_element_) {
    plot_open_ = false;
  } else if (name == "c:ser" && series_open_) {
    close_series();
  } else if (is_axis_element(name)) {
    axis_open_ = false;
  } else if (name == "c:tx" || name == "c:cat" || name == "c:val" || name == "c:xVal" || name == "c:yVal" ||
             name == "c15:datalabelsRange") {
    context_ = Context::none;
  } else if (name == "c:dPt") {
    in_data_point_ = false;
  } else if (name == "c:marker") {
    in_marker_ = false;
  } else if (name == "c:spPr") {
    in_shape_properties_ = false;
  } else if (name == "c:title") {
    end_title();
  } else if (name == "a:t") {
    in_text_run_ = false;
  } else if (name == "c:v") {
    in_value_ = false;
    in_title_value_ = false;
  } else if (name == "c:formatCode") {
    in_format_code_ = false;
  } else if (name == "a:ln") {
    in_line_ = false;
  } else if (name == "a:solidFill") {
    fill_armed_ = false;
  }
}

// A title without text of its own shows what the producer's program shows
// there: the series' name for a chart of one named series (known once the
// series are read), else a default text.
void ChartReader::end_title() {
  if (title_ && !title_has_text_) {
    if (title_ == &chart_.title) {
      chart_title_default_ = true;
    } else {
      *title_ = kDefaultAxisTitle;
    }
  }
  title_ = nullptr;
}

void ChartReader::close_series() {
  series_open_ = false;
  series_.line = chart_.kind == ChartKind::scatter && scatter_lines_ && !line_hidden_;
  if (chart_.series.size() < kMaxSeries) {
    chart_.series.push_back(std::move(series_));
    category_sources_.push_back(std::move(categories_));
    series_sources_.push_back(std::move(source_));
  }
  series_ = ChartSeries{};
  categories_ = CategorySource{};
  source_ = SeriesSource{};
}

void ChartReader::text(std::string_view text) {
  // A cached value keeps what XML cannot hold escaped, as its cell does.
  std::string decoded;
  if (in_cached_text_ && text.find("_x") != std::string_view::npos) {
    decoded = decode_cell_escapes(std::string(text));
    text = decoded;
  }
  if (in_separator_ && labels_) {
    std::string& separator = *(in_label_point_ ? point_label_ : labels_->all).separator;
    if (separator.size() < kMaxTitleBytes) separator += text;
    return;
  }
  if (in_label_text_ && in_label_run_ && labels_) {
    std::vector<LabelPiece>& pieces = point_label_.text ? *point_label_.text : point_label_.text.emplace();
    if (!in_label_field_ && (pieces.empty() || pieces.back().field != LabelField::none)) pieces.emplace_back();
    if (!pieces.empty() && pieces.back().text.size() < kMaxTitleBytes) pieces.back().text += text;
    return;
  }
  if (title_ && (in_text_run_ || in_title_value_) && !series_open_) {
    if (title_->size() < kMaxTitleBytes) *title_ += text;
  }
  if (in_formula_ && series_open_) {
    std::string& formula = source_.formulas[static_cast<std::size_t>(context_)];
    if (formula.size() < kMaxTitleBytes) formula += text;
  }
  if (in_format_code_ && series_open_ && context_ == Context::cat) categories_.format = std::string(text);
  if (in_format_code_ && series_open_ && (context_ == Context::val || context_ == Context::y_val)) {
    source_.value_format = std::string(text);
  }
  if (in_format_code_ && series_open_ && context_ == Context::x_val) source_.x_format = std::string(text);
  if (!in_value_ || !series_open_ || context_ == Context::none) return;
  std::string value(text);
  switch (context_) {
    case Context::tx:
      series_.name = std::move(value);
      break;
    case Context::cat:
      if (category_levels_ <= 1) {
        set_point(series_.categories, point_, std::move(value), std::string());
      } else if (category_levels_ - 1 <= kMaxCategoryGroupLevels) {
        auto& groups = series_.category_groups;
        if (groups.size() < category_levels_ - 1) groups.resize(category_levels_ - 1);
        set_point(groups[category_levels_ - 2], point_, std::move(value), std::string());
      }
      break;
    case Context::val:
    case Context::y_val:
      set_point(series_.values, point_, read_number(value), nan_);
      break;
    case Context::x_val:
      set_point(series_.x_values, point_, read_number(value), nan_);
      break;
    case Context::label_range:
      set_point(source_.range_labels, point_, std::move(value), std::string());
      break;
    case Context::none:
      break;
  }
}

// The axis the plot names at that position of its axis list (the first is the
// category or x axis, the second the value axis). Without ids: the first
// category or date axis and the first value axis; of a scatter chart's two
// value axes, the first is x.
const AxisRecord* ChartReader::axis_with_id(std::size_t position) const {
  if (position < plot_axis_ids_.size()) {
    for (const AxisRecord& axis : axes_) {
      if (axis.id == plot_axis_ids_[position]) return &axis;
    }
  }
  const bool scatter = chart_.kind == ChartKind::scatter;
  const bool want_value = scatter || position == 1;
  std::size_t skip = scatter ? position : 0;
  for (const AxisRecord& axis : axes_) {
    if (axis.name == "c:serAx" || (axis.name == "c:valAx") != want_value) continue;
    if (skip == 0) return &axis;
    --skip;
  }
  return nullptr;
}

void ChartReader::settle_axes(const SheetLocale& locale) {
  if (chart_.kind == ChartKind::pie) return;
  const AxisRecord* category = axis_with_id(0);
  const AxisRecord* value = axis_with_id(1);
  // Tick values follow the first series' data where the axis links to it;
  // General leaves them plain.
  const auto ticks = [&](const AxisRecord* axis, std::string_view data) {
    std::string code = axis_format(axis, data, locale);
    return is_general(code) ? std::string() : code;
  };
  const SeriesSource& first = series_sources_.front();
  chart_.value_axis = {value ? value->title : "", value && value->reversed, ticks(value, first.value_format)};
  chart_.category_axis = {category ? category->title : "", category && category->reversed,
                          chart_.kind == ChartKind::scatter ? ticks(category, first.x_format) : ""};
  for (std::size_t k = 0; k < chart_.series.size(); ++k) {
    const CategorySource& source = category_sources_[k];
    if (!source.numeric) continue;
    std::vector<std::string>& categories = chart_.series[k].categories;
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (categories[i].empty()) continue;
      const bool own = i < source.point_formats.size() && !source.point_formats[i].empty();
      const std::string code = axis_format(category, own ? source.point_formats[i] : source.format, locale);
      if (auto shown = format_cell_value(categories[i], code, locale, dates_)) categories[i] = std::move(shown->text);
    }
  }
}

// Categories in several columns (or rows, when the range is wider than
// tall) are multi-level: the last column holds the points' own labels, each
// one before it a level of groups, a group running on over empty cells.
void read_category_levels(ChartSeries& series, const std::vector<ChartCell>& cells, const ReferenceShape& shape) {
  const bool by_column = shape.rows >= shape.columns;
  const std::size_t points = by_column ? shape.rows : shape.columns;
  const std::size_t levels = by_column ? shape.columns : shape.rows;
  const auto text = [&](std::size_t level, std::size_t point) -> const std::string& {
    return cells[by_column ? point * shape.columns + level : level * shape.columns + point].text;
  };
  series.categories.clear();
  series.category_groups.clear();
  for (std::size_t i = 0; i < points; ++i) series.categories.push_back(text(levels - 1, i));
  for (std::size_t l = levels - 1; l-- > 0 && series.category_groups.size() < kMaxCategoryGroupLevels;) {
    std::vector<std::string>& group = series.category_groups.emplace_back();
    for (std::size_t i = 0; i < points; ++i) group.push_back(text(l, i));
  }
}

// Lists a series only refers to are read from the cells, all in one request.
void ChartReader::resolve_references(const ChartCellLookup& cells) {
  struct Wanted {
    std::size_t series = 0;
    Context context = Context::none;
  };
  std::vector<std::string> references;
  std::vector<Wanted> wanted;
  for (std::size_t k = 0; k < series_sources_.size(); ++k) {
    const SeriesSource& source = series_sources_[k];
    for (const Context context :
         {Context::tx, Context::cat, Context::val, Context::x_val, Context::y_val, Context::label_range}) {
      const auto at = static_cast<std::size_t>(context);
      if (source.cached[at] || source.formulas[at].empty()) continue;
      references.push_back(source.formulas[at]);
      wanted.push_back({k, context});
    }
  }
  if (references.empty() || !cells) return;
  const std::vector<std::vector<ChartCell>> found = cells(references);
  for (std::size_t w = 0; w < wanted.size() && w < found.size(); ++w) {
    ChartSeries& series = chart_.series[wanted[w].series];
    const std::vector<ChartCell>& list = found[w];
    if (list.size() > kMaxPointIndex + 1) continue;
    switch (wanted[w].context) {
      case Context::tx:
        for (const ChartCell& cell : list) {
          if (cell.text.empty()) continue;
          if (!series.name.empty()) series.name += ' ';
          series.name += cell.text;
        }
        break;
      case Context::cat: {
        const auto shape =
            reference_shape(series_sources_[wanted[w].series].formulas[static_cast<std::size_t>(Context::cat)]);
        if (shape && std::min(shape->rows, shape->columns) > 1 && shape->rows * shape->columns == list.size()) {
          read_category_levels(series, list, *shape);
          break;
        }
        CategorySource& source = category_sources_[wanted[w].series];
        source.numeric = !list.empty() && std::all_of(list.begin(), list.end(), [](const ChartCell& cell) {
          return std::isfinite(cell.number) || cell.text.empty();
        });
        series.categories.clear();
        for (const ChartCell& cell : list) {
          series.categories.push_back(source.numeric && std::isfinite(cell.number) ? number_text(cell.number)
                                                                                   : cell.text);
          source.point_formats.push_back(cell.format);
        }
        if (!source.numeric) source.point_formats.clear();
        break;
      }
      case Context::val:
      case Context::y_val:
      case Context::x_val: {
        std::vector<double>& values = wanted[w].context == Context::x_val ? series.x_values : series.values;
        values.clear();
        for (const ChartCell& cell : list) values.push_back(cell.number);
        if (!list.empty() && std::isfinite(list.front().number)) {
          SeriesSource& source = series_sources_[wanted[w].series];
          (wanted[w].context == Context::x_val ? source.x_format : source.value_format) = list.front().format;
        }
        break;
      }
      case Context::label_range: {
        std::vector<std::string>& texts = series_sources_[wanted[w].series].range_labels;
        texts.clear();
        for (const ChartCell& cell : list) texts.push_back(cell.text);
        break;
      }
      case Context::none:
        break;
    }
  }
}

// Each point's label text: the parts it shows, in the order series name,
// category, value, percentage.
void ChartReader::make_labels(const SheetLocale& locale) {
  for (std::size_t k = 0; k < chart_.series.size(); ++k) {
    ChartSeries& series = chart_.series[k];
    const SeriesSource& source = series_sources_[k];
    const LabelFlags base = source.own_labels ? merge_flags(source.labels.all, group_labels_.all) : group_labels_.all;
    series.label_position = base.position.value_or(LabelPosition::automatic);
    double total = 0;
    for (const double v : series.values) total += std::isfinite(v) && v > 0 ? v : 0.0;
    const std::size_t count = std::min<std::size_t>(series.values.size(), kMaxPointIndex + 1);
    for (std::size_t i = 0; i < count; ++i) {
      LabelFlags flags = base;
      if (const auto own = source.labels.points.find(i); own != source.labels.points.end()) {
        flags = merge_flags(own->second, flags);
      } else if (const auto shared = group_labels_.points.find(i);
                 !source.own_labels && shared != group_labels_.points.end()) {
        flags = merge_flags(shared->second, flags);
      }
      if (flags.deleted.value_or(false)) continue;
      const double v = series.values[i];
      const std::string category = i < series.categories.size() ? series.categories[i] : std::string();
      const std::string from_cells = i < source.range_labels.size() ? source.range_labels[i] : std::string();
      const std::string format = flags.format.value_or(source.value_format.empty() ? "General" : source.value_format);
      const auto value_text = [&](double x, const std::string& code) {
        const auto shown = format_cell_number(x, code, locale, dates_);
        return shown ? shown->text : number_text(x);
      };
      const auto percent_text = [&]() -> std::string {
        if (chart_.kind != ChartKind::pie || !std::isfinite(v) || total <= 0) return {};
        return value_text(std::max(v, 0.0) / total, format.find('%') != std::string::npos ? format : "0%");
      };
      std::vector<std::string> parts;
      if (flags.text) {
        // The point's own text, its fields showing the point's values.
        std::string own;
        for (const LabelPiece& piece : *flags.text) {
          switch (piece.field) {
            case LabelField::value:
              own += std::isfinite(v) ? value_text(v, format) : "";
              break;
            case LabelField::x_value:
              own += i < series.x_values.size() && std::isfinite(series.x_values[i])
                         ? value_text(series.x_values[i], source.x_format.empty() ? "General" : source.x_format)
                         : "";
              break;
            case LabelField::series_name:
              own += series.name;
              break;
            case LabelField::category_name:
              own += category;
              break;
            case LabelField::percent:
              own += percent_text();
              break;
            case LabelField::cell_range:
              own += from_cells;
              break;
            case LabelField::none:
              own += piece.text;
              break;
          }
        }
        if (!own.empty()) parts.push_back(std::move(own));
      } else {
        if (flags.cell_range.value_or(false) && !from_cells.empty()) parts.push_back(from_cells);
        if (flags.series_name.value_or(false) && !series.name.empty()) parts.push_back(series.name);
        if (flags.category_name.value_or(false) && !category.empty()) parts.push_back(category);
        if (flags.value.value_or(false) && std::isfinite(v)) parts.push_back(value_text(v, format));
        if (flags.percent.value_or(false)) {
          if (std::string percent = percent_text(); !percent.empty()) parts.push_back(std::move(percent));
        }
      }
      if (parts.empty()) continue;
      if (series.labels.size() <= i) series.labels.resize(i + 1);
      const std::string separator = flags.separator.value_or(", ");
      for (std::size_t p = 0; p < parts.size(); ++p) series.labels[i] += (p > 0 ? separator : "") + parts[p];
    }
  }
}

std::optional<ChartSpec> ChartReader::finish(const SheetLocale& locale, const ChartCellLookup& cells) {
  if (chart_.series.empty()) return std::nullopt;
  resolve_references(cells);
  for (ChartSeries& s : chart_.series) {
    if (s.values.empty()) s.values.push_back(nan_);
  }
  settle_axes(locale);
  make_labels(locale);
  if (chart_title_default_ && chart_.title.empty()) {
    const bool one_named = all_series_ == 1 && !chart_.series.front().name.empty();
    chart_.title = one_named ? chart_.series.front().name : std::string(kDefaultChartTitle);
  }
  chart_.locale = locale;
  chart_.dates = dates_;
  return std::move(chart_);
}

}  // namespace

std::optional<ChartSpec> read_chart(std::string_view part_text, const ThemeColors& theme, const SheetLocale& locale,
                                    const ChartCellLookup& cells) {
  const std::string text = canonical_prefixes(part_text, kChartNamespaces);
  ChartReader reader(theme);
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind == XmlToken::Kind::start) {
      reader.start(token.name, token.attributes);
    } else if (token.kind == XmlToken::Kind::end) {
      reader.end(token.name);
    } else {
      reader.text(xml_token_text(token));
    }
  }
  return reader.finish(locale, cells);
}

}  // namespace kavro::convert
