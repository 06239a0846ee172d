// The Excel writer: one worksheet per page (at most 200), cells on the grid
// of the page's rows and columns, typed values, fonts, fills and alignment.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "convert/frompdf/analysis.h"
#include "convert/frompdf/cell_typing.h"
#include "convert/frompdf/docx_markup.h"
#include "convert/frompdf/package.h"
#include "convert/frompdf/writers.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::Block;
using ipc::EngineError;
using ipc::ErrorCode;
using ipc::Span;

constexpr std::size_t kMaxSheets = 200;
constexpr std::size_t kMaxSheetColumns = 200;
constexpr std::size_t kMaxSheetBytes = 209'715'200;
constexpr const char* kLabelSheets = "feuilles";
constexpr std::size_t kMaxFonts = 500, kMaxFills = 500, kMaxFormats = 200, kMaxCellFormats = 2000;

enum class CellAlign : std::uint8_t { left, center, right };

struct SheetFont {
  std::int32_t half_points = 22;
  std::uint32_t color = 0;
  bool bold = false, italic = false;
  std::string name;
  friend bool operator==(const SheetFont&, const SheetFont&) = default;
};

struct CellFormat {
  std::uint64_t font_id = 0, fill_id = 0;
  CellAlign alignment = CellAlign::left;
  std::uint64_t num_fmt_id = 0;
  friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

// Index of `value` in `list`, appended when new; none when the list is full.
template <class T>
std::optional<std::size_t> intern(std::vector<T>& list, const T& value, std::size_t limit) {
  const auto found = std::find(list.begin(), list.end(), value);
  if (found != list.end()) return static_cast<std::size_t>(found - list.begin());
  if (list.size() >= limit) return std::nullopt;
  list.push_back(value);
  return list.size() - 1;
}

// Never in exponent form. The buffer holds the largest double (309 integer
// digits) with the few decimals asked for here; a value that would not fit
// anyway is written as 0 rather than as a cut number.
template <class T, class... Decimals>
std::string decimal_text(T value, Decimals... decimals) {
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals...);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string fixed(double value, int decimals) { return decimal_text(value, decimals); }
std::string shortest(double value) { return decimal_text(value); }
std::string shortest(float value) { return decimal_text(value); }

struct SheetStyles {
  std::vector<SheetFont> fonts;
  std::vector<std::uint32_t> fills;
  std::vector<std::string> formats;
  std::vector<CellFormat> cell_formats;

  // The style index of a cell, 0 for none.
  std::size_t style_of(const Span& run, std::optional<std::uint32_t> shade, CellAlign align,
                       const std::optional<std::string>& format) {
    SheetFont font{std::clamp(nearest_i32(static_cast<double>(run.size * 2.0f)), 2, 800), run.color & 0xFFFFFF,
                   run.bold, run.italic, run.family.empty() ? "Calibri" : run.family};
    const auto font_index = intern(fonts, font, kMaxFonts);
    CellFormat cell;
    cell.font_id = font_index ? *font_index + 1 : 1;
    if (shade) {
      const auto fill = intern(fills, *shade, kMaxFills);
      cell.fill_id = fill ? *fill + 2 : 0;
    }
    if (format) {
      const auto code = intern(formats, *format, kMaxFormats);
      cell.num_fmt_id = code ? *code + 164 : 0;
    }
    cell.alignment = align;
    const auto index = intern(cell_formats, cell, kMaxCellFormats);
    return index ? *index + 1 : 0;
  }

  std::string xml() const {
    std::string out(kXmlDeclaration);
    out += "<styleSheet xmlns=\"" + std::string(kNsSheet) + "\">";
    if (!formats.empty()) {
      out += "<numFmts count=\"" + std::to_string(formats.size()) + "\">";
      for (std::size_t i = 0; i < formats.size(); ++i) {
        out +=
            "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + xml_escape_text(formats[i]) + "\"/>";
      }
      out += "</numFmts>";
    }
    out += "<fonts count=\"" + std::to_string(fonts.size() + 1) +
           "\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>";
    for (const SheetFont& f : fonts) {
      out += "<font>";
      if (f.bold) out += "<b/>";
      if (f.italic) out += "<i/>";
      out += "<sz val=\"" + shortest(static_cast<float>(f.half_points) * 0.5f) + "\"/><color rgb=\"FF" +
             hex_colour(f.color) + "\"/><name val=\"" + xml_escape_text(f.name) + "\"/></font>";
    }
    out += "</fonts><fills count=\"" + std::to_string(fills.size() + 2) +
           "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (const std::uint32_t c : fills) {
      out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF" + hex_colour(c) +
             "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    out +=
        "</fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    out += "<cellXfs count=\"" + std::to_string(cell_formats.size() + 1) +
           "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (const CellFormat& c : cell_formats) {
      out += "<xf numFmtId=\"" + std::to_string(c.num_fmt_id) + "\"";
      if (c.num_fmt_id != 0) out += " applyNumberFormat=\"1\"";
      out += " fontId=\"" + std::to_string(c.font_id) + "\" fillId=\"" + std::to_string(c.fill_id) +
             "\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"";
      if (c.fill_id != 0) out += " applyFill=\"1\"";
      if (c.alignment == CellAlign::left) {
        out += "/>";
      } else {
        out += std::string(" applyAlignment=\"1\"><alignment horizontal=\"") +
               (c.alignment == CellAlign::center ? "center" : "right") + "\"/></xf>";
      }
    }
    out += "</cellXfs></styleSheet>";
    return out;
  }
};

struct SheetCell {
  std::string text;
  std::optional<Span> first_run;
  std::optional<std::uint32_t> shade;
  std::size_t column = 0;
  CellAlign alignment = CellAlign::left;
  bool joined = false;
  std::size_t last_column = column;  // beyond `column`: merged over the columns up to it
};

std::string cell_reference(std::size_t column, std::size_t row) {
  std::string letters;
  for (std::size_t c = column;;) {
    letters.insert(letters.begin(), static_cast<char>('A' + c % 26));
    if (c < 26) break;
    c = c / 26 - 1;
  }
  return letters + std::to_string(row);
}

std::size_t column_of(const Block& b, const std::vector<float>& bounds) {
  std::size_t best = 0;
  float best_overlap = std::min(b.x + b.w, bounds[1]) - std::max(b.x, bounds[0]);
  for (std::size_t c = 1; c + 1 < bounds.size(); ++c) {
    const float overlap = std::min(b.x + b.w, bounds[c + 1]) - std::max(b.x, bounds[c]);
    if (overlap > best_overlap + 0.01f) {
      best = c;
      best_overlap = overlap;
    }
  }
  return best;
}

struct ColumnExtent {
  float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
  std::vector<std::pair<float, float>> edges;
};

CellAlign alignment_of(const Block& b, const ColumnExtent& col) {
  constexpr float kTolerance = 2;
  const float left = b.x, right = b.x + b.w;
  if (std::fabs(left - col.left) <= kTolerance) return CellAlign::left;
  const auto near = [&](auto edge) {
    return std::count_if(col.edges.begin(), col.edges.end(),
                         [&](const auto& e) { return std::fabs(edge(e)) <= kTolerance; }) >= 3;
  };
  if (near([&](const auto& e) { return e.first - left; })) return CellAlign::left;
  if (near([&](const auto& e) { return e.second - right; })) return CellAlign::right;
  if (std::fabs(left + b.w / 2 - (col.left + col.right) / 2) <= 3) return CellAlign::center;
  return CellAlign::left;
}

std::string cell_xml(const SheetCell& cell, std::size_t row, SheetStyles& styles, std::optional<char> decimal) {
  TypedCell typed;
  if (!cell.joined) typed = type_cell(cell.text, decimal);
  CellAlign align = cell.alignment;
  if (typed.numeric && align == CellAlign::right) align = CellAlign::left;
  std::size_t style = 0;
  if (cell.first_run) style = styles.style_of(*cell.first_run, cell.shade, align, typed.format);
  const std::string attrs = "<c r=\"" + cell_reference(cell.column, row) + "\"" +
                            (style != 0 ? " s=\"" + std::to_string(style) + "\"" : std::string());
  if (typed.numeric) return attrs + "><v>" + shortest(typed.value) + "</v></c>";
  if (cell.text.empty()) return attrs + "/>";
  return attrs + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape_text(cell.text) + "</t></is></c>";
}

// Column edges halfway between the table's columns, and just beyond its ends.
std::vector<float> column_bounds(const std::vector<Row>& rows) {
  std::vector<ColumnRange> columns;
  if (!rows.empty()) columns = table_grid(rows);
  if (columns.empty()) columns.push_back({0, 100});
  const std::size_t m = std::min(columns.size(), kMaxSheetColumns);
  std::vector<float> bounds(m + 1);
  bounds[0] = columns[0].start - 2;
  for (std::size_t i = 1; i < m; ++i) bounds[i] = (columns[i - 1].end + columns[i].start) / 2;
  bounds[m] = columns[m - 1].end + 2;
  return bounds;
}

std::vector<ColumnExtent> column_extents(const std::vector<Row>& rows, const std::vector<float>& bounds) {
  std::vector<ColumnExtent> extents(bounds.size() - 1);
  for (const Row& row : rows) {
    for (const Block* b : row) {
      ColumnExtent& e = extents[column_of(*b, bounds)];
      e.left = std::min(e.left, b->x);
      e.right = std::max(e.right, b->x + b->w);
      e.edges.emplace_back(b->x, b->x + b->w);
    }
  }
  return extents;
}

void sort_by_column(std::vector<SheetCell>& cells) {
  std::stable_sort(cells.begin(), cells.end(),
                   [](const SheetCell& a, const SheetCell& b) { return a.column < b.column; });
}

// One cell per column the row's blocks fall in, the blocks of one column
// joined; a row all on one background is filled across its empty columns.
std::vector<SheetCell> row_cells(const Row& row, const std::vector<float>& bounds,
                                 const std::vector<ColumnExtent>& extents) {
  std::vector<SheetCell> cells;
  std::vector<std::size_t> homes;  // by cell: the column its first block fell in
  std::optional<std::uint32_t> uniform = row.front()->background;
  std::vector<std::size_t> columns;
  columns.reserve(row.size());
  for (const Block* b : row) columns.push_back(column_of(*b, bounds));
  std::vector<ColumnSpan> spans = row_spans(row, bounds, columns);
  // Only beside other cells: a line of its own, a title or a line of text,
  // keeps to its column and runs over the empty ones as it is. A line read
  // from the left stands in the column it starts in, to run on to the right
  // over the ones it reaches.
  if (row.size() < 2) {
    const Block& line = *row.front();
    if (!frompdf::reads_right_to_left(line)) {
      std::size_t start = 0;
      while (start + 2 < bounds.size() && bounds[start + 1] <= line.x) ++start;
      if (line.x + line.w > bounds[start + 1]) columns.front() = start;
    }
    spans = {{columns.front(), columns.front()}};
  }
  for (std::size_t k = 0; k < row.size(); ++k) {
    const Block* b = row[k];
    if (!b->background || b->background != uniform) uniform.reset();
    const std::size_t column = columns[k];
    const ColumnSpan spread = spans[k];
    const std::vector<Span> runs = block_runs(*b);
    std::string text;
    for (const Span& run : runs) text += run.text;
    const auto existing = std::find(homes.begin(), homes.end(), column);
    if (existing != homes.end()) {
      // Each empty column goes to one block: the spans of one column's
      // blocks together stay clear of the other cells.
      SheetCell& cell = cells[static_cast<std::size_t>(existing - homes.begin())];
      cell.text += " " + text;
      cell.joined = true;
      cell.column = std::min(cell.column, spread.first);
      cell.last_column = std::max(cell.last_column, spread.last);
      continue;
    }
    homes.push_back(column);
    CellAlign align = alignment_of(*b, extents[column]);
    if (spread.first != spread.last) align = centred_over(*b, bounds, spread) ? CellAlign::center : CellAlign::left;
    cells.push_back({text, runs.empty() ? std::nullopt : std::optional<Span>(runs.front()), b->background, spread.first,
                     align, false, spread.last});
  }
  sort_by_column(cells);
  if (uniform && !cells.empty()) {
    const std::size_t first = cells.front().column, last = cells.back().column;
    for (std::size_t c = first; c <= last; ++c) {
      if (std::any_of(cells.begin(), cells.end(),
                      [&](const SheetCell& cell) { return cell.column <= c && c <= cell.last_column; })) {
        continue;
      }
      cells.push_back({"", cells.front().first_run, uniform, c, CellAlign::left, false, c});
    }
    sort_by_column(cells);
  }
  return cells;
}

// The decimal mark of each column's numbers, as most of those that tell it
// show it; a column none of whose numbers tells takes the sheet's.
std::vector<std::optional<char>> decimal_marks(const std::vector<std::vector<SheetCell>>& rows, std::size_t columns) {
  std::vector<std::array<std::size_t, 2>> votes(columns, {0, 0});  // '.' then ','
  std::array<std::size_t, 2> sheet{0, 0};
  for (const auto& row : rows) {
    for (const SheetCell& cell : row) {
      if (cell.joined || cell.column >= columns) continue;
      const auto mark = decimal_mark_of(cell.text);
      if (!mark) continue;
      const std::size_t k = *mark == '.' ? 0 : 1;
      ++votes[cell.column][k];
      ++sheet[k];
    }
  }
  const auto winner = [](const std::array<std::size_t, 2>& v) -> std::optional<char> {
    if (v[0] == v[1]) return std::nullopt;
    return v[0] > v[1] ? '.' : ',';
  };
  std::vector<std::optional<char>> marks;
  marks.reserve(columns);
  for (const auto& v : votes) marks.push_back(v[0] + v[1] > 0 ? winner(v) : winner(sheet));
  return marks;
}

// Down to the next row's top, within bounds set by the row's largest text.
float row_height(const std::vector<Row>& rows, std::size_t r) {
  float size = 4, top = std::numeric_limits<float>::infinity();
  for (const Block* b : rows[r]) {
    size = std::max(size, b->size);
    top = std::min(top, b->y);
  }
  float next_top = std::numeric_limits<float>::infinity();
  if (r + 1 < rows.size()) {
    for (const Block* b : rows[r + 1]) next_top = std::min(next_top, b->y);
  }
  const float gap = r + 1 < rows.size() ? next_top - top : 1.3f * size;
  return std::min(std::clamp(gap, 1.05f * size, 5 * size), 400.0f);
}

std::string xlsx_sheet(const std::vector<Block>& blocks, SheetStyles& styles) {
  std::vector<const Block*> refs;
  refs.reserve(blocks.size());
  for (const Block& b : blocks) refs.push_back(&b);
  const std::vector<Row> rows = group_rows(refs);
  const std::vector<float> bounds = column_bounds(rows);
  const std::vector<ColumnExtent> extents = column_extents(rows, bounds);
  std::vector<std::vector<SheetCell>> sheet_rows;
  sheet_rows.reserve(rows.size());
  for (const Row& row : rows) sheet_rows.push_back(row_cells(row, bounds, extents));
  const std::vector<std::optional<char>> decimals = decimal_marks(sheet_rows, bounds.size() - 1);
  std::string data, merges;
  std::size_t merged = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<SheetCell>& cells = sheet_rows[r];
    data += "<row r=\"" + std::to_string(r + 1) + "\" ht=\"" + fixed(static_cast<double>(row_height(rows, r)), 1) +
            "\" customHeight=\"1\">";
    for (const SheetCell& cell : cells) {
      data += cell_xml(cell, r + 1, styles, cell.column < decimals.size() ? decimals[cell.column] : std::nullopt);
      if (cell.last_column > cell.column) {
        merges += "<mergeCell ref=\"" + cell_reference(cell.column, r + 1) + ":" +
                  cell_reference(cell.last_column, r + 1) + "\"/>";
        ++merged;
      }
    }
    data += "</row>";
  }
  if (merged > 0) merges = "<mergeCells count=\"" + std::to_string(merged) + "\">" + merges + "</mergeCells>";
  std::string out(kXmlDeclaration);
  out += "<worksheet xmlns=\"" + std::string(kNsSheet) +
         "\"><sheetViews><sheetView workbookViewId=\"0\" showGridLines=\"0\"/></sheetViews><cols>";
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    const float width = std::clamp((bounds[i] - bounds[i - 1]) / 5.3f + 0.7f, 1.0f, 255.0f);
    out += "<col min=\"" + std::to_string(i) + "\" max=\"" + std::to_string(i) + "\" width=\"" +
           fixed(static_cast<double>(width), 2) + "\" customWidth=\"1\"/>";
  }
  out += "</cols><sheetData>" + data + "</sheetData>" + merges +
         "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" "
         "footer=\"0.3\"/></worksheet>";
  return out;
}

}  // namespace

pdf::Status pdf_to_xlsx(const std::vector<pdf::ConvPage>& pages, const std::string& dest) {
  if (pages.empty()) return pdf::fail(ErrorCode::corrupted);
  SheetStyles styles;
  std::vector<std::string> sheets;
  std::size_t total = 0;
  for (const auto& page : pages) {
    sheets.push_back(xlsx_sheet(page.blocks, styles));
    total += sheets.back().size();
  }
  if (total > kMaxSheetBytes) return pdf::fail(EngineError::too_large(kLabelSheets));
  const std::size_t m = std::min(pages.size(), kMaxSheets);
  std::string workbook(kXmlDeclaration);
  workbook +=
      "<workbook xmlns=\"" + std::string(kNsSheet) + "\" xmlns:r=\"" + std::string(kNsRelationships) + "\"><sheets>";
  std::vector<Relationship> relationships;
  std::vector<std::pair<std::string, std::string>> overrides{
      {"xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {"xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"}};
  for (std::size_t k = 1; k <= m; ++k) {
    const std::string id = std::to_string(k);
    append_all(workbook, {"<sheet name=\"Page ", id, "\" sheetId=\"", id, "\" r:id=\"rId", id, "\"/>"});
    relationships.push_back({"rId" + id, "worksheet", "worksheets/sheet" + id + ".xml"});
    overrides.emplace_back("xl/worksheets/sheet" + id + ".xml",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  }
  workbook += "</sheets></workbook>";
  relationships.push_back({"rIdS", "styles", "styles.xml"});
  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types_xml(overrides)});
  parts.push_back({"_rels/.rels", root_relationships_xml("xl/workbook.xml")});
  parts.push_back({"xl/workbook.xml", std::move(workbook)});
  parts.push_back({"xl/_rels/workbook.xml.rels", relationships_xml(relationships)});
  parts.push_back({"xl/styles.xml", styles.xml()});
  for (std::size_t k = 1; k <= m; ++k) {
    parts.push_back({"xl/worksheets/sheet" + std::to_string(k) + ".xml", std::move(sheets[k - 1])});
  }
  return write_zip_package(dest, std::move(parts));
}

}  // namespace kavro::convert::frompdf
