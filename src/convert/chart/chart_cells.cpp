/*
 * Finds the cells that a chart's references name and returns them as the sheet would show them. A
 * reference is parsed into rectangles, the workbook's shared strings and style formats are loaded,
 * and each sheet that is asked for is scanned for the wanted cells, which are then laid out in
 * reference order. For a chart inside a package, read_package_chart hands read_chart a callback
 * that opens the embedded workbook when the callback is called. Failed lookups give empty lists
 * rather than errors, and reading is bounded by the cell and area limits and by the shared
 * conversion budget.
 */
#include "convert/chart/chart_cells.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "convert/common/ascii.h"
#include "convert/common/budget.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/workbook_parts.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// Counted over all areas of one reference together, not per area.
constexpr std::uint64_t kMaxRangeCells = 10'000;
constexpr std::size_t kMaxReferenceAreas = 64;
constexpr std::uint64_t kMaxEmbeddedWorkbookBytes = 50ull << 20;
// Last row and column as 0-based indexes: row 1048576 and column XFD.
constexpr std::uint64_t kLastRow = 1'048'575;
constexpr std::uint64_t kLastColumn = 16'383;

// A rectangle of one sheet, 0-based and inclusive.
struct Area {
  std::string sheet;
  std::uint64_t first_row = 0;
  std::uint64_t first_column = 0;
  std::uint64_t last_row = 0;
  std::uint64_t last_column = 0;

  // Both ends are inclusive, hence the + 1. The subtraction is unsigned and relies on parse_area
  // having put first before last. A whole sheet is 2^34 cells, so even the sum over 64 areas fits.
  std::uint64_t cell_count() const { return (last_row - first_row + 1) * (last_column - first_column + 1); }
  bool holds(std::uint64_t row, std::uint64_t column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
};

// "$B$12" → row 11, column 1; none unless the whole text is one cell.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_cell(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  std::uint64_t column = 0;
  const std::size_t letters = i;
  while (i < text.size() && ascii_lower(text[i]) >= 'a' && ascii_lower(text[i]) <= 'z' && i - letters < 3) {
    // Base 26 with A as 1, not 0: "AB" is 1 * 26 + 2 = 28, which becomes index 27 on return. A
    // fourth letter is left for the row number, where it fails to parse.
    column = column * 26 + static_cast<std::uint64_t>(ascii_lower(text[i]) - 'a' + 1);
    ++i;
  }
  if (i == letters) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  std::uint64_t row = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), row);
  // Row 0 has to be refused before 1 is subtracted, as the unsigned value would wrap. The column
  // is at least 1 here because one letter or more was read.
  if (error != std::errc{} || end != text.data() + text.size() || row == 0 || row - 1 > kLastRow ||
      column - 1 > kLastColumn) {
    return std::nullopt;
  }
  return std::pair{row - 1, column - 1};
}

// One area such as "'Q1 ''24'!$A$2:$A$9" or "Sheet1!B3".
std::optional<Area> parse_area(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The last mark is the separator, because a quoted sheet name may contain "!" itself. A
  // reference without a sheet name is refused.
  const auto bang = text.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  std::string_view sheet = text.substr(0, bang);
  Area area;
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      area.sheet += sheet[i];
      // A doubled quote stands for one: the first is kept and the second skipped, so "Q1 ''24"
      // reads "Q1 '24".
      if (sheet[i] == '\'' && i + 1 < sheet.size() && sheet[i + 1] == '\'') ++i;
    }
  } else {
    area.sheet = std::string(sheet);
  }
  // A reference into the workbook itself may name it by index: "[0]Sheet1".
  if (area.sheet.starts_with('[')) {
    const auto close = area.sheet.find(']');
    if (close == std::string::npos) return std::nullopt;
    area.sheet.erase(0, close + 1);
  }
  const std::string_view cells = text.substr(bang + 1);
  const auto colon = cells.find(':');
  const auto first = parse_cell(cells.substr(0, colon));
  const auto last = colon == std::string_view::npos ? first : parse_cell(cells.substr(colon + 1));
  if (!first || !last) return std::nullopt;
  // The corners may come in any order: "B9:A2" gives rows 1 to 8 and columns 0 to 1.
  area.first_row = std::min(first->first, last->first);
  area.last_row = std::max(first->first, last->first);
  area.first_column = std::min(first->second, last->second);
  area.last_column = std::max(first->second, last->second);
  return area;
}

// The areas of a reference: one, or a union of them in parentheses; none
// when any part is not a plain area.
std::vector<Area> parse_reference(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '=')) text.remove_prefix(1);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  std::vector<Area> areas;
  bool quoted = false;
  std::size_t start = 0;
  // Runs one step past the end so that the last area is closed like those before a comma:
  // "S!A1,S!B2" is cut at the comma and at the end.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // Commas inside a quoted sheet name do not separate areas. A doubled quote flips the flag
    // twice and so leaves it as it was.
    if (i < text.size() && text[i] == '\'') quoted = !quoted;
    if (i < text.size() && (quoted || text[i] != ',')) continue;
    const auto area = parse_area(text.substr(start, i - start));
    // One bad area drops the whole reference, since a partial union would give the chart fewer
    // points than it refers to. Empty text ends here too.
    if (!area || areas.size() >= kMaxReferenceAreas) return {};
    areas.push_back(*area);
    start = i + 1;
  }
  return areas;
}

// The number format code of each cell style, by style index.
std::vector<std::string> read_style_formats(const OoxmlPackage& package, const SheetLocale& locale) {
  std::vector<std::string> formats;
  auto text = read_part_text(package, "xl/styles.xml");
  if (!text) return formats;
  const std::string part = strip_root_prefix(std::move(*text));
  std::map<std::uint64_t, std::string> custom;
  // Only the xf entries inside cellXfs are counted, because a cell's style number is an index into
  // that list; the xf elements of other lists would shift it. Custom formats are looked up at
  // once, so they must come before cellXfs, as the stylesheet schema orders them.
  bool in_cell_styles = false;
  for (const XmlToken& token : tokenize_xml(part)) {
    if (token.kind == XmlToken::Kind::end && token.name == "cellXfs") in_cell_styles = false;
    if (token.kind != XmlToken::Kind::start) continue;
    const auto id = parse_number(xml_attr(token.attributes, "numFmtId"));
    // A missing, unreadable or out-of-range id counts as 0. The bounds are checked before the
    // cast, which is undefined for a double that does not fit.
    const std::uint64_t format_id = id && *id >= 0 && *id <= UINT32_MAX ? static_cast<std::uint64_t>(*id) : 0;
    if (token.name == "numFmt") {
      custom[format_id] = xml_unescape(xml_attr(token.attributes, "formatCode").value_or(""));
    } else if (token.name == "cellXfs") {
      in_cell_styles = true;
    } else if (token.name == "xf" && in_cell_styles) {
      const auto found = custom.find(format_id);
      formats.push_back(found != custom.end() ? found->second
                                              : builtin_format_code(static_cast<std::uint32_t>(format_id), locale));
    }
  }
  return formats;
}

// The cell as the sheet shows it, from its type, its stored value and style.
struct CellReading {
  const std::vector<std::string>& shared;
  const std::vector<std::string>& formats;
  const SheetLocale& locale;
  DateSystem dates;

  // Only date and plain number cells set `number`; for the other types it stays NaN and just the
  // text is filled. A shared string index outside the table leaves the text empty.
  ChartCell cell(std::string_view type, const std::string& value, std::uint64_t style) const {
    ChartCell out;
    if (type == "s") {
      const auto index = parse_number(value);
      if (index && *index >= 0 && *index < static_cast<double>(shared.size())) {
        out.text = shared[static_cast<std::size_t>(*index)];
      }
    } else if (type == "b") {
      out.text = parse_number(value) == 1.0 ? "TRUE" : "FALSE";
    } else if (type == "str" || type == "inlineStr") {
      out.text = decode_cell_escapes(value);
    } else if (type == "e") {
      out.text = value;
    } else if (type == "d") {
      if (auto date = format_date_cell(value, style < formats.size() ? formats[style] : "General", locale, dates)) {
        out.number = date->serial;
        out.format = std::move(date->format);
        out.text = std::move(date->shown.text);
      } else {
        out.text = value;
      }
    } else if (const auto number = parse_number(value)) {
      out.number = *number;
      if (style < formats.size()) out.format = formats[style];
      const auto shown = format_cell_value(value, out.format, locale, dates);
      out.text = shown ? shown->text : value;
    }
    return out;
  }
};

// The cells of one sheet that lie in any of the areas.
std::map<std::pair<std::uint64_t, std::uint64_t>, ChartCell> read_sheet_cells(std::string_view part,
                                                                              const std::vector<const Area*>& areas,
                                                                              const CellReading& reading) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, ChartCell> cells;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  bool had_row = false;
  bool had_cell = false;
  bool wanted = false;
  bool in_value = false;
  std::string type;
  std::string value;
  std::uint64_t style = 0;
  for (const XmlToken& token : tokenize_xml(part)) {
    if (token.kind == XmlToken::Kind::start && token.name == "row") {
      const auto r = parse_number(xml_attr(token.attributes, "r"));
      // The row number is optional in the file: a row without one follows the row before it, or is
      // the first. After r="5" (index 4), a bare row is index 5.
      row = r && *r >= 1 ? static_cast<std::uint64_t>(*r) - 1 : (had_row ? row + 1 : 0);
      had_row = true;
      had_cell = false;
    } else if (token.kind == XmlToken::Kind::start && token.name == "c") {
      const auto position = parse_cell(xml_attr(token.attributes, "r").value_or(""));
      // The cell's own reference wins over the row element, and later cells without a reference
      // then continue in that row, one column further each.
      if (position) row = position->first;
      column = position ? position->second : (had_cell ? column + 1 : 0);
      had_cell = true;
      wanted = std::any_of(areas.begin(), areas.end(), [&](const Area* area) { return area->holds(row, column); });
      type = std::string(xml_attr(token.attributes, "t").value_or(""));
      const auto s = parse_number(xml_attr(token.attributes, "s"));
      style = s && *s >= 0 ? static_cast<std::uint64_t>(*s) : 0;
      value.clear();
    } else if (token.kind == XmlToken::Kind::start && (token.name == "v" || token.name == "t")) {
      // Stored values sit in "v" and inline strings in "t". An inline string may be split into
      // several "t" runs, so the text is appended until the cell ends.
      in_value = wanted;
    } else if (token.kind == XmlToken::Kind::end && (token.name == "v" || token.name == "t")) {
      in_value = false;
    } else if (token.kind == XmlToken::Kind::end && token.name == "c" && wanted) {
      // Stored at the end tag, when the type, the style and the complete value are known.
      cells[{row, column}] = reading.cell(type, value, style);
      wanted = false;
    } else if (token.kind == XmlToken::Kind::text && in_value) {
      value += xml_token_text(token);
    }
  }
  return cells;
}

// The relationships part that belongs to a part: "word/charts/chart1.xml" gives
// "word/charts/_rels/chart1.xml.rels".
std::string rels_of(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// The base for relative relationship targets; empty for a part at the top of the package.
std::string folder_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && equal_ignoring_ascii_case(text.substr(text.size() - tail.size()), tail);
}

// Looking cells up reads parts a second time; it stops once half the
// package's byte budget is spent, so that charts can never cost the document
// its own parts.
bool lookups_allowed() { return convert_budget().remaining_zip_bytes >= kPackageBytes / 2; }

}  // namespace

// A union has no single shape, so only a lone area is answered: "Sheet1!$A$2:$B$9" is 8 rows by 2
// columns. No sheet is read, and the cell limit does not apply.
std::optional<ReferenceShape> reference_shape(std::string_view reference) {
  const std::vector<Area> areas = parse_reference(reference);
  if (areas.size() != 1) return std::nullopt;
  const Area& area = areas.front();
  return ReferenceShape{static_cast<std::size_t>(area.last_row - area.first_row + 1),
                        static_cast<std::size_t>(area.last_column - area.first_column + 1)};
}

// Gives one list per reference, in the order asked, on every path. A list stays empty when its
// reference cannot be parsed, is too large or names a sheet that could not be read, while the
// other references are still served.
std::vector<std::vector<ChartCell>> read_workbook_cells(const OoxmlPackage& workbook,
                                                        const std::vector<std::string>& references,
                                                        const SheetLocale& locale) {
  std::vector<std::vector<ChartCell>> out(references.size());
  if (!lookups_allowed()) return out;
  std::vector<std::vector<Area>> parsed;
  parsed.reserve(references.size());
  for (const std::string& reference : references) {
    std::vector<Area> areas = parse_reference(reference);
    std::uint64_t total = 0;
    for (const Area& area : areas) total += area.cell_count();
    // An oversized reference is dropped whole rather than cut short; A1:A10001 is already one cell
    // too many.
    if (total > kMaxRangeCells) areas.clear();
    parsed.push_back(std::move(areas));
  }
  const WorkbookSheets sheets = read_workbook_sheets(workbook);
  const std::vector<std::string> shared = read_shared_strings(workbook);
  const std::vector<std::string> formats = read_style_formats(workbook, locale);
  const CellReading reading{shared, formats, locale, sheets.dates};
  std::map<std::string, std::map<std::pair<std::uint64_t, std::uint64_t>, ChartCell>> by_sheet;
  for (const WorkbookSheet& sheet : sheets.sheets) {
    // The areas of all references to this sheet are gathered first, so its part is scanned once.
    // The pointers lead into `parsed`, which must not change from here on.
    std::vector<const Area*> wanted;
    for (const std::vector<Area>& areas : parsed) {
      for (const Area& area : areas) {
        if (equal_ignoring_ascii_case(area.sheet, sheet.name)) wanted.push_back(&area);
      }
    }
    if (wanted.empty() || by_sheet.contains(sheet.name)) continue;
    auto text = read_part_text(workbook, sheet.path);
    if (!text) continue;
    by_sheet[sheet.name] = read_sheet_cells(strip_root_prefix(std::move(*text)), wanted, reading);
  }
  for (std::size_t k = 0; k < parsed.size(); ++k) {
    for (const Area& area : parsed[k]) {
      const auto sheet = std::find_if(by_sheet.begin(), by_sheet.end(), [&](const auto& entry) {
        return equal_ignoring_ascii_case(entry.first, area.sheet);
      });
      if (sheet == by_sheet.end()) {
        // Cells from earlier areas of the union are thrown away too, so a caller gets either the
        // full list or none.
        out[k].clear();
        break;
      }
      // Goes row by row, so A1:B2 comes out as A1, B1, A2, B2. Cells absent from the sheet are
      // filled with blanks, which keeps each point at its place.
      for (std::uint64_t r = area.first_row; r <= area.last_row; ++r) {
        for (std::uint64_t c = area.first_column; c <= area.last_column; ++c) {
          const auto cell = sheet->second.find({r, c});
          out[k].push_back(cell != sheet->second.end() ? cell->second : ChartCell{});
        }
      }
    }
  }
  return out;
}

std::optional<ChartSpec> read_package_chart(const OoxmlPackage& package, const std::string& chart_path,
                                            const ThemeColors& theme, const SheetLocale& locale) {
  const auto text = read_part_text(package, chart_path);
  if (!text) return std::nullopt;
  // Captures the locals by reference, so it may be called only while this function runs.
  const ChartCellLookup embedded = [&](const std::vector<std::string>& references) {
    // Tested before the embedded workbook is unpacked, because the same test in
    // read_workbook_cells comes only after that cost.
    if (!lookups_allowed()) return std::vector<std::vector<ChartCell>>(references.size());
    for (const auto& [id, target] : read_relationships(package, rels_of(chart_path))) {
      if (!ends_with_ignoring_case(target, ".xlsx") && !ends_with_ignoring_case(target, ".xlsm")) continue;
      auto bytes =
          read_zip_entry(package, resolve_part_target(folder_of(chart_path), target), kMaxEmbeddedWorkbookBytes);
      // The first workbook target decides: if it cannot be read or opened, no other relationship
      // is tried and each reference gets an empty list.
      if (!bytes) break;
      const auto workbook = open_package_bytes(std::move(*bytes));
      if (!workbook) break;
      return read_workbook_cells(*workbook, references, locale);
    }
    return std::vector<std::vector<ChartCell>>(references.size());
  };
  return read_chart(*text, theme, locale, embedded);
}

}  // namespace kavro::convert
