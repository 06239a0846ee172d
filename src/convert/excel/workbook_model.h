// A workbook as the sheet drawing needs it: the visible sheets with their
// cells already turned into display text, and the resolved cell styles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/chart/chart.h"
#include "convert/common/font_family.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

struct CellBorder {
  Rgb color;
  float width = 0;  // points
};

inline constexpr std::uint8_t kHAlignNotGiven = 255;

struct CellStyle {
  std::string number_format = "General";
  std::optional<Rgb> font_color;
  std::optional<Rgb> fill;
  std::array<std::optional<CellBorder>, 4> borders{};  // left, right, top, bottom
  FontClass font_class = FontClass::sans;
  FontFamilyId font_family = 0;
  float font_size = 11;
  float indent = 0;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool wrap = false;
  std::uint8_t horizontal = kHAlignNotGiven;  // 0 left, 1 centre, 2 right, 3 justify
  std::uint8_t vertical = 2;                  // 0 top, 1 centre, 2 bottom
  std::optional<bool> right_to_left;          // the reading order, when not the text's own

  bool has_fill_or_border() const { return fill.has_value() || borders[0] || borders[1] || borders[2] || borders[3]; }
};

struct SheetCell {
  std::uint64_t column = 0;  // 0-based
  std::string text;
  std::uint64_t style = 0;
  bool is_number = false;
  NumberFit fit = NumberFit::marks;  // a number wider than its column
  double value = 0;                  // a General number's value
  SectionLook look;                  // the colour and fill of its format's section
};

// 0-based, as written: a reversed reference is not swapped.
struct MergeArea {
  std::uint64_t first_row = 0;
  std::uint64_t first_col = 0;
  std::uint64_t last_row = 0;
  std::uint64_t last_col = 0;
};

// The width a hidden column holds: it is not printed.
inline constexpr float kHiddenColumnWidth = 0.01F;

struct SheetModel {
  std::string name;
  std::vector<float> column_widths;  // points; 0: not given, kHiddenColumnWidth: hidden
  // Each row's cells with content, by ascending column, one per column.
  std::vector<std::vector<SheetCell>> rows;
  std::vector<std::optional<float>> row_heights;  // as long as rows
  std::vector<MergeArea> merges;
  std::vector<ChartSpec> charts;
  float default_row_height = 15;
  float default_column_width = 48;
  bool print_gridlines = false;
  std::uint8_t orientation = 2;  // 0 portrait, 1 landscape, 2 not given
};

struct WorkbookModel {
  std::vector<SheetModel> sheets;
  std::vector<CellStyle> styles;
};

// Attribute values of spreadsheet parts: decimal digits with an optional "+";
// a float in the usual notation; "true" or "1".
std::optional<std::uint64_t> parse_sheet_unsigned(std::string_view text);
std::optional<float> parse_sheet_float(std::string_view text);
bool is_true_attr(std::optional<std::string_view> value);

}  // namespace kavro::convert
