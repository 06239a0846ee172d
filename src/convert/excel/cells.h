// Cell references (B12 → row 11, column 1), SpreadsheetML colour attributes
// and the cells covered by merged areas, shared by the spreadsheet reader and
// the sheet drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "convert/ooxml/rgb.h"
#include "convert/ooxml/theme.h"

namespace kavro::convert {

// 0-based; anything unreadable is 0.
std::uint64_t row_index(std::string_view reference);
std::uint64_t column_index(std::string_view reference);

// 0xRRGGBB as components.
Rgb packed_rgb(std::uint32_t rrggbb);

// The colour of a `color` or `fgColor` element from the raw attribute text of
// its start tag: rgb, else theme, else indexed, then tint; nothing when none
// of them names a colour.
std::optional<Rgb> read_cell_color(std::string_view attributes, const ThemeColors& theme);

struct CellKey {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

struct CellKeyHash {
  std::size_t operator()(const CellKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.row * 0x9E3779B97F4A7C15ULL ^ key.column);
  }
};

// The cells that merged areas cover, kept row by row as column intervals:
// a cell that many areas cover costs no more than one, and an area as wide
// as the sheet no more than one cell per row.
class MergedCells {
 public:
  // Cells from row `rows` or column `columns` on are never asked about and
  // cost nothing; at most 65,536 columns are told apart.
  MergedCells(std::uint64_t rows, std::uint64_t columns);

  // How many rows covering the area takes: what a budget counts.
  std::uint64_t rows_to_cover(std::uint64_t first_row, std::uint64_t last_row) const;
  // Room for areas of that many rows in all.
  void reserve(std::uint64_t rows);
  void cover(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_column, std::uint64_t last_column);
  // Sorts and joins what was covered; before it, nothing is covered.
  void finish();
  bool covers(std::uint64_t row, std::uint64_t column) const;

 private:
  // Eight bytes: a budget of millions of rows stays within tens of megabytes.
  struct Span {
    std::uint32_t row;
    std::uint16_t first, last;
  };
  std::uint32_t rows_;
  std::uint32_t columns_;
  std::vector<Span> spans_;  // by row, then first column, disjoint once finished
  bool finished_ = false;
};

}  // namespace kavro::convert
