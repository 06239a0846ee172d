// Cell references (B12 → row 11, column 1), SpreadsheetML colour attributes
// and the bookkeeping of cells covered by merged areas, shared by the
// spreadsheet reader and the sheet drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "convert/ooxml/rgb.h"
#include "convert/ooxml/theme.h"

namespace kavro::convert {

// 0-based; anything unreadable is 0.
std::uint64_t row_index(std::string_view reference);
std::uint64_t column_index(std::string_view reference);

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

// The top-left cells of merged areas (with the index of their area) and the
// other cells those areas cover.
struct MergedCells {
  std::unordered_map<CellKey, std::size_t, CellKeyHash> anchors;
  std::unordered_set<CellKey, CellKeyHash> covered;
};

// Records (row, column) as covered unless it is an anchor.
void mark_merged_cell(MergedCells& merged, std::uint64_t row, std::uint64_t column);

}  // namespace kavro::convert
