/*
 * Builds the workbook model from an opened package: styles and shared strings come first, then the
 * chosen sheets one after another. A sheet's XML is read in a single pass over its tokens: start
 * tags set up the current row or cell, text gathers in a buffer, and end tags turn it into a
 * finished cell or row. Merged areas wait until the pass is over, because they are mapped through
 * the row gaps it records. A sheet whose part cannot be read is skipped, but passing a size limit
 * fails the whole read.
 */
#include "convert/excel/workbook_reader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "convert/chart/chart_cells.h"
#include "convert/excel/cells.h"
#include "convert/excel/styles.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/workbook_parts.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

constexpr std::size_t kMaxChartsPerDrawing = 20;
constexpr int kFallbackSheetCount = 200;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The visible sheets, or when there are none, the sheets found by their
// usual names.
std::vector<WorkbookSheet> sheets_to_read(const WorkbookSheets& workbook) {
  std::vector<WorkbookSheet> sheets;
  for (const WorkbookSheet& sheet : workbook.sheets) {
    if (!sheet.hidden) sheets.push_back(sheet);
  }
  if (sheets.empty()) {
    for (int n = 1; n <= kFallbackSheetCount; ++n) {
      sheets.push_back({"Sheet" + std::to_string(n), "xl/worksheets/sheet" + std::to_string(n) + ".xml"});
    }
  }
  return sheets;
}

// Cuts at the last slash: "xl/worksheets/sheet1.xml" gives "xl/worksheets" and "sheet1.xml". A
// path without a slash gives two empty strings, which callers detect by the empty folder.
std::pair<std::string, std::string> split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string rels_part(const std::string& folder, const std::string& file) {
  std::string name = folder;
  name += "/_rels/";
  name += file;
  name += ".rels";
  return name;
}

// Follows two levels of relationships, from the sheet to its drawings and from a drawing to its
// charts. Targets are relative to the folder of the part that names them, so the second level
// resolves against the drawing's folder, not the sheet's.
std::vector<ChartSpec> read_sheet_charts(const OoxmlPackage& package, std::string_view sheet_path,
                                         const ThemeColors& theme, const SheetLocale& locale) {
  std::vector<ChartSpec> charts;
  const auto [folder, file] = split_path(sheet_path);
  if (folder.empty()) return charts;
  for (const auto& [id, target] : read_relationships(package, rels_part(folder, file))) {
    if (target.find("drawings/") == std::string::npos) continue;
    const std::string drawing = resolve_part_target(folder, target);
    const auto [drawing_folder, drawing_file] = split_path(drawing);
    if (drawing_folder.empty()) continue;
    std::vector<std::string> chart_paths;
    for (const auto& [chart_id, chart_target] : read_relationships(package, rels_part(drawing_folder, drawing_file))) {
      if (chart_target.find("charts/") != std::string::npos) {
        chart_paths.push_back(resolve_part_target(drawing_folder, chart_target));
      }
    }
    // Sorting before the cut makes the charts kept, and their order, depend on the paths alone.
    // The order is by character, so "chart10.xml" comes before "chart2.xml".
    std::sort(chart_paths.begin(), chart_paths.end());
    if (chart_paths.size() > kMaxChartsPerDrawing) chart_paths.resize(kMaxChartsPerDrawing);
    for (const std::string& path : chart_paths) {
      // read_part_text repairs ill-formed UTF-8 under the same cap.
      const auto text = read_part_text(package, path);
      if (!text) continue;
      const ChartCellLookup cells = [&](const std::vector<std::string>& references) {
        return read_workbook_cells(package, references, locale);
      };
      if (auto chart = read_chart(*text, theme, locale, cells)) charts.push_back(std::move(*chart));
    }
  }
  return charts;
}

// Runs of more than 30 missing rows are shown as 30 empty rows; what is
// placed by row number afterwards (merged areas) moves up with its rows.
struct RowGap {
  std::uint64_t dropped_from = 0;  // file row of the first row left out
  std::uint64_t resumes_at = 0;    // file row of the next row written
};

// Expects the gaps in ascending file order. With rows 0 to 4 written and row 100 next, 30 empty
// rows are shown and the gap is {35, 100}: file row 100 moves up by 65 to row 35.
std::uint64_t shown_row(const std::vector<RowGap>& gaps, std::uint64_t file_row) {
  std::uint64_t shift = 0;
  for (const RowGap& gap : gaps) {
    if (file_row >= gap.resumes_at) {
      shift += gap.resumes_at - gap.dropped_from;
    } else {
      // A row inside the gap has no place of its own and lands on the last empty row shown before
      // it: with the gap {35, 100}, row 50 becomes 34.
      if (file_row >= gap.dropped_from) file_row = gap.dropped_from - 1;
      break;
    }
  }
  return file_row - shift;
}

// Control characters other than the line feed show nothing in a cell: a
// carriage return before a line feed, a tab, a bell.
std::string shown_text(std::string text) {
  // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters would be
  // negative there, compare below 0x20 and be erased.
  std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; });
  return text;
}

// Character widths become whole pixels, then points at 0.75 per pixel: 8.43 gives 64.01, cut to 64
// pixels, so 48 points, the model's default column width.
float column_width_points(float width) { return std::clamp(std::floor(width * 7.0F + 5.0F) * 0.75F, 0.0F, 2000.0F); }

// Serves one sheet: rows, gaps and merges pile up in its fields and walk() does not reset them.
// The workbook, shared strings, locale and text total are held by reference and must outlive it.
class SheetWalker {
 public:
  SheetWalker(const WorkbookModel& workbook, const std::vector<std::string>& shared, const SheetLocale& locale,
              DateSystem dates, std::uint64_t& text_total)
      : workbook_(workbook), shared_(shared), locale_(locale), dates_(dates), text_total_(text_total) {}

  std::expected<void, ipc::EngineError> walk(std::string_view part, SheetModel& sheet) {
    for (const XmlToken& token : tokenize_xml(part)) {
      if (token.kind == XmlToken::Kind::start) {
        if (auto started = start(token.name, token.attributes, sheet); !started) return started;
      } else if (token.kind == XmlToken::Kind::end) {
        if (auto ended = end(token.name, sheet); !ended) return ended;
      } else if (value_open_) {
        // Appends rather than assigns, so a cell whose text is split over several "t" elements
        // gets them joined. The buffer is emptied when the next cell opens.
        value_ += xml_token_text(token);
      }
    }
    // The gaps are complete once the last row has been read, so the mapping has to wait until
    // here. Columns are never dropped and need no mapping.
    for (MergeArea& merge : raw_merges_) {
      merge.first_row = shown_row(gaps_, merge.first_row);
      merge.last_row = shown_row(gaps_, merge.last_row);
      sheet.merges.push_back(merge);
    }
    // Trailing rows that would show nothing are dropped, together with their heights, so that both
    // lists stay the same length.
    while (!sheet.rows.empty() && std::none_of(sheet.rows.back().begin(), sheet.rows.back().end(),
                                               [&](const SheetCell& cell) { return has_content(cell); })) {
      sheet.rows.pop_back();
      sheet.row_heights.pop_back();
    }
    return {};
  }

 private:
  // An empty cell still counts when its style draws a fill or a border. A style index past the end
  // of the list counts as no style.
  bool has_content(const SheetCell& cell) const {
    return !cell.text.empty() ||
           (cell.style < workbook_.styles.size() && workbook_.styles[cell.style].has_fill_or_border());
  }

  void sheet_format(std::string_view attributes, SheetModel& sheet) {
    if (const auto height = parse_sheet_float(xml_attr(attributes, "defaultRowHeight").value_or(""))) {
      sheet.default_row_height = std::clamp(*height, 2.0F, 409.0F);
    }
    auto width = parse_sheet_float(xml_attr(attributes, "defaultColWidth").value_or(""));
    if (!width) {
      if (const auto base = parse_sheet_float(xml_attr(attributes, "baseColWidth").value_or(""))) {
        // A base width of 8 becomes 8.43, which column_width_points turns into 48 points.
        width = *base + 0.43F;
      }
    }
    if (width) sheet.default_column_width = column_width_points(*width);
  }

  // A hidden column needs no width to be hidden.
  static void column(std::string_view attributes, SheetModel& sheet) {
    const auto min = parse_sheet_unsigned(xml_attr(attributes, "min").value_or(""));
    const auto max = parse_sheet_unsigned(xml_attr(attributes, "max").value_or(""));
    const auto width = parse_sheet_float(xml_attr(attributes, "width").value_or(""));
    const bool hidden = is_true_attr(xml_attr(attributes, "hidden"));
    if (!min || !max || (!width && !hidden)) return;
    const float points = hidden ? kHiddenColumnWidth : column_width_points(*width);
    // The file counts columns from 1 and includes the last: min 3 and max 5 set indexes 2, 3 and
    // 4. The cap keeps a huge max from growing the list past the columns a sheet can have.
    const std::uint64_t end = std::min<std::uint64_t>(*max, kMaxSheetColumns);
    for (std::uint64_t c = *min == 0 ? 0 : *min - 1; c < end; ++c) {
      if (sheet.column_widths.size() <= c) sheet.column_widths.resize(c + 1, 0.0F);
      sheet.column_widths[c] = points;
    }
  }

  std::expected<void, ipc::EngineError> row(std::string_view attributes, SheetModel& sheet) {
    // Stops a single sheet while it grows; read_xlsx checks the sum over the sheets after each
    // one.
    if (sheet.rows.size() > kMaxWorkbookRows) return std::unexpected(ipc::EngineError::too_large(kLabelSheet));
    const auto r = parse_sheet_unsigned(xml_attr(attributes, "r").value_or(""));
    // Row numbers start at 1 in the file and at 0 here. A row without a number follows the one
    // before it.
    const std::uint64_t target = r ? (*r == 0 ? 0 : *r - 1) : next_row_;
    if (target > next_row_) {
      const std::uint64_t missing = target - next_row_;
      const std::uint64_t shown = std::min<std::uint64_t>(missing, kMaxEmptyRowRun);
      for (std::uint64_t i = 0; i < shown; ++i) {
        sheet.rows.emplace_back();
        sheet.row_heights.emplace_back();
      }
      // Both ends are file rows, not positions in sheet.rows, since shown_row compares them with
      // file rows.
      if (missing > shown) gaps_.push_back({next_row_ + shown, target});
    }
    cells_.clear();
    had_cell_ = false;
    next_row_ = target + 1;
    // A hidden row is stored with height 0 instead of being left out, so the rows below it keep
    // their positions.
    if (is_true_attr(xml_attr(attributes, "hidden"))) {
      height_ = 0.0F;
    } else if (const auto height = parse_sheet_float(xml_attr(attributes, "ht").value_or(""))) {
      height_ = std::clamp(*height, 0.0F, 409.0F);
    } else {
      height_.reset();
    }
    return {};
  }

  void open_cell(std::string_view attributes) {
    if (const auto reference = xml_attr(attributes, "r")) {
      column_ = column_index(*reference);
    } else {
      // A cell without a reference stands right after the previous cell of its row, or in the
      // first column when it opens the row.
      column_ = had_cell_ ? column_ + 1 : 0;
    }
    had_cell_ = true;
    style_ = parse_sheet_unsigned(xml_attr(attributes, "s").value_or("")).value_or(0);
    type_ = std::string(xml_attr(attributes, "t").value_or(""));
    value_.clear();
  }

  // Turns the gathered value into display text according to the cell's type. A shared string index
  // that is unreadable or out of range leaves the text empty, and the cell then survives only
  // through its fill or borders.
  std::expected<void, ipc::EngineError> close_cell() {
    SheetCell cell;
    cell.column = column_;
    cell.style = style_;
    const std::string_view code =
        style_ < workbook_.styles.size() ? std::string_view(workbook_.styles[style_].number_format) : "General";
    const bool text = type_ == "s" || type_ == "str" || type_ == "inlineStr";
    if (type_ == "b") {
      cell.text = trimmed(value_) == "1" ? "TRUE" : "FALSE";
    } else if (type_ == "s") {
      const auto index = parse_sheet_unsigned(trimmed(value_));
      if (index && *index < shared_.size()) cell.text = shared_[*index];
    } else if (text) {
      // The control characters go after decoding, so those that come out of an escape are removed
      // too. Shared strings were stripped once in read_xlsx.
      cell.text = shown_text(decode_cell_escapes(value_));
    } else if (type_ == "e") {
      cell.text = value_;
    } else {
      std::optional<ShownCell> formatted;
      if (type_ == "d") {
        if (auto date = format_date_cell(value_, code, locale_, dates_)) formatted = std::move(date->shown);
      } else {
        formatted = format_cell_value(value_, code, locale_, dates_);
      }
      if (formatted) {
        cell.text = std::move(formatted->text);
        cell.is_number = true;
        cell.fit = formatted->fit;
        cell.value = formatted->value;
        cell.look = formatted->look;
      } else {
        // A value that cannot be formatted is shown as written and is not marked as a number.
        cell.text = value_;
      }
    }
    // The number format can also change how strings look; booleans and errors skip this step.
    if (text) {
      if (auto shown = format_cell_text(cell.text, code)) {
        cell.text = std::move(shown->text);
        cell.look = shown->look;
      }
    }
    // Counted before the cell is kept or dropped, and a shared string counts again at each use.
    text_total_ += cell.text.size();
    if (text_total_ > kMaxWorkbookTextBytes) return std::unexpected(ipc::EngineError::too_large(kLabelSheet));
    if (column_ < kMaxSheetColumns && has_content(cell)) cells_.push_back(std::move(cell));
    return {};
  }

  void merge(std::string_view attributes) {
    const std::string_view ref = xml_attr(attributes, "ref").value_or("");
    const auto colon = ref.find(':');
    if (colon == std::string_view::npos || raw_merges_.size() >= kMaxSheetMerges) return;
    const std::string_view first = ref.substr(0, colon);
    const std::string_view last = ref.substr(colon + 1);
    // "B2:D5" gives rows 1 to 4 and columns 1 to 3. The rows are still file rows; walk() maps
    // them.
    raw_merges_.push_back({row_index(first), column_index(first), row_index(last), column_index(last)});
  }

  // Element names are compared without a namespace prefix, which relies on read_xlsx having
  // stripped the root's prefix.
  std::expected<void, ipc::EngineError> start(std::string_view name, std::string_view attributes, SheetModel& sheet) {
    if (name == "c") {
      open_cell(attributes);
    } else if (name == "v" || name == "t") {
      value_open_ = true;
    } else if (name == "row") {
      return row(attributes, sheet);
    } else if (name == "sheetFormatPr") {
      sheet_format(attributes, sheet);
    } else if (name == "col") {
      column(attributes, sheet);
    } else if (name == "mergeCell") {
      merge(attributes);
    } else if (name == "pageSetup") {
      const auto orientation = xml_attr(attributes, "orientation");
      // Any value other than "landscape" counts as portrait; 2 is kept for a missing attribute.
      sheet.orientation = static_cast<std::uint8_t>(!orientation ? 2 : (*orientation == "landscape" ? 1 : 0));
    } else if (name == "printOptions") {
      sheet.print_gridlines = is_true_attr(xml_attr(attributes, "gridLines"));
    }
    return {};
  }

  std::expected<void, ipc::EngineError> end(std::string_view name, SheetModel& sheet) {
    if (name == "v" || name == "t") {
      value_open_ = false;
    } else if (name == "c") {
      return close_cell();
    } else if (name == "row") {
      sort_cells();
      sheet.rows.push_back(std::move(cells_));
      sheet.row_heights.push_back(height_);
      // The move leaves the vector in an unspecified state, so it is cleared before reuse.
      cells_.clear();
    }
    return {};
  }

  // By column; of two cells in one column the later in the file wins.
  void sort_cells() {
    // Equal columns count as out of order too, so the early return is taken only when the columns
    // strictly ascend and there is nothing to merge.
    const auto out_of_order = [](const SheetCell& a, const SheetCell& b) { return a.column >= b.column; };
    if (std::adjacent_find(cells_.begin(), cells_.end(), out_of_order) == cells_.end()) return;
    // Stability keeps cells of one column in file order, so the last of a run is the later one.
    // Columns 2, 0, 2 become 0, 2, 2, and the loop below keeps the 0 and the second 2.
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const SheetCell& a, const SheetCell& b) { return a.column < b.column; });
    const auto last_of_column = [&](std::size_t i) {
      return i + 1 == cells_.size() || cells_[i + 1].column != cells_[i].column;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (!last_of_column(i)) continue;
      if (kept != i) cells_[kept] = std::move(cells_[i]);
      ++kept;
    }
    cells_.resize(kept);
  }

  const WorkbookModel& workbook_;
  const std::vector<std::string>& shared_;
  const SheetLocale& locale_;
  DateSystem dates_;
  std::uint64_t& text_total_;
  // The 0-based file row that comes next, counting rows left out in gaps; it can therefore run
  // ahead of sheet.rows.size().
  std::uint64_t next_row_ = 0;
  std::vector<SheetCell> cells_;
  std::optional<float> height_;
  bool had_cell_ = false;
  std::uint64_t column_ = 0;
  std::uint64_t style_ = 0;
  std::string type_;
  std::string value_;
  bool value_open_ = false;
  std::vector<MergeArea> raw_merges_;
  std::vector<RowGap> gaps_;
};

}  // namespace

std::expected<WorkbookModel, ipc::EngineError> read_xlsx(const OoxmlPackage& package, const SheetLocale& locale) {
  WorkbookModel workbook;
  const ThemeColors theme = read_theme_colors(package, "xl/theme/theme1.xml");
  workbook.styles = read_xlsx_styles(package, theme, locale);
  std::vector<std::string> shared = read_shared_strings(package);
  for (std::string& text : shared) text = shown_text(std::move(text));
  std::uint64_t text_total = 0;
  std::size_t row_total = 0;
  const WorkbookSheets book = read_workbook_sheets(package);
  // The error when no sheet comes through: what a part that came to nothing said
  // about itself, when it said more than missing or damaged.
  EntryMiss miss = EntryMiss::absent;
  for (const WorkbookSheet& entry : sheets_to_read(book)) {
    auto text = fetch_part_text(package, entry.path);
    if (!text) {
      // A later telling reason replaces an earlier one; plain absence never does.
      if (miss_tells_why(text.error())) miss = text.error();
      continue;
    }
    // Must stay alive during the walk, which reads it through a view.
    const std::string part = strip_root_prefix(std::move(*text));
    SheetModel sheet;
    sheet.name = entry.name;
    sheet.charts = read_sheet_charts(package, entry.path, theme, locale);
    SheetWalker walker(workbook, shared, locale, book.dates, text_total);
    if (auto walked = walker.walk(part, sheet); !walked) return std::unexpected(walked.error());
    row_total += sheet.rows.size();
    workbook.sheets.push_back(std::move(sheet));
    if (row_total > kMaxWorkbookRows) return std::unexpected(ipc::EngineError::too_large(kLabelSheet));
  }
  if (workbook.sheets.empty()) return std::unexpected(missing_part_error(miss));
  return workbook;
}

}  // namespace kavro::convert
