// Cell references, SpreadsheetML colours (rgb, theme, palette, tint) and the
// merged-cell bookkeeping.
#include "convert/excel/cells.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kavro::convert {
namespace {

TEST(SheetCells, References) {
  // A number with no letters still gives its row, but a missing number, a zero or trailing junk
  // falls back to row 0. "C+3" gives 2 because the sign is accepted.
  const std::pair<const char*, std::uint64_t> rows[] = {{"B12", 11}, {"B", 0},   {"B0", 0},
                                                        {"12", 11},  {"B1x", 0}, {"C+3", 2}};
  for (const auto& [reference, row] : rows) EXPECT_EQ(row_index(reference), row) << reference;
  // Letters count in base 26 without a zero digit: XFD is 24*676 + 6*26 + 4 = 16384, so index
  // 16383. The ten A's give the index of eight, which bounds the value however long the reference
  // is.
  const std::pair<const char*, std::uint64_t> columns[] = {
      {"A1", 0}, {"z9", 25}, {"AA3", 26}, {"XFD1", 16'383}, {"1A", 0}, {"AAAAAAAAAA1", 8'353'082'582}};
  for (const auto& [reference, column] : columns) EXPECT_EQ(column_index(reference), column) << reference;
}

void expect_color(const std::optional<Rgb>& got, float r, float g, float b, const char* what) {
  // The assertion returns from this helper when there is no colour, so the reads below never touch
  // an empty optional.
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(got->r, r, 0.002) << what;
  EXPECT_NEAR(got->g, g, 0.002) << what;
  EXPECT_NEAR(got->b, b, 0.002) << what;
}

TEST(SheetCells, Colors) {
  const ThemeColors theme = {{"lt1", {1, 1, 1}}, {"dk1", {0, 0, 0}}, {"accent1", {0.2f, 0.4f, 0.6f}}};
  expect_color(read_cell_color(R"(rgb="FF00FF00")", theme), 0, 1, 0, "argb");
  expect_color(read_cell_color(R"(rgb="00ff00")", theme), 0, 1, 0, "rgb");
  // A malformed rgb ends the lookup: the valid theme beside it is not used as a fallback.
  EXPECT_FALSE(read_cell_color(R"(rgb="00FF00F" theme="1")", theme));
  EXPECT_FALSE(read_cell_color(R"(rgb="GGFF00" theme="1")", theme));
  // Indices 0 and 1 map to lt1 and dk1, so the light colour comes first.
  expect_color(read_cell_color(R"(theme="1")", theme), 0, 0, 0, "dk1");
  expect_color(read_cell_color(R"(theme="0")", theme), 1, 1, 1, "lt1");
  // A theme number out of range also blocks indexed, unlike the unparsable one below, which lets
  // it through.
  EXPECT_FALSE(read_cell_color(R"(theme="12" indexed="2")", theme));
  EXPECT_FALSE(read_cell_color(R"(theme="5")", theme));
  EXPECT_FALSE(read_cell_color(R"(theme="1")", ThemeColors{}));
  expect_color(read_cell_color(R"(theme="x" indexed="2")", theme), 1, 0, 0, "indexed beside a bad theme");
  EXPECT_FALSE(read_cell_color(R"(indexed="64")", theme));
  expect_color(read_cell_color(R"(indexed="8")", theme), 0, 0, 0, "indexed 8");
  EXPECT_FALSE(read_cell_color("", theme));
  // accent1 has lightness 0.4: a tint of 0.5 takes it to 0.7, same hue and saturation.
  expect_color(read_cell_color(R"(theme="4" tint="0.5")", theme), 0.55f, 0.7f, 0.85f, "tint 0.5");
  expect_color(read_cell_color(R"(theme="4" tint="-1")", theme), 0, 0, 0, "tint -1");
  expect_color(read_cell_color(R"(theme="4" tint="2")", theme), 1, 1, 1, "tint 2");
  // 0x80 is 0.502, and a tint of -0.5 halves the lightness to 0.251.
  expect_color(read_cell_color(R"(rgb="FF808080" tint="-0.5")", theme), 0.251f, 0.251f, 0.251f, "grey");
}

// Areas are kept as column intervals per row: overlapping and touching
// areas join, rows and columns past the sheet's end cost nothing, and
// nothing is covered before the areas are joined.
TEST(SheetCells, MergedCellsCoverTheirAreasOnce) {
  MergedCells merged(10, 16'384);
  // Arguments run first row, last row, first column, last column, all inclusive.
  merged.cover(0, 1, 2, 4);
  EXPECT_FALSE(merged.covers(0, 3));
  for (int i = 0; i < 1000; ++i) merged.cover(0, 5, 0, 16'383);
  merged.cover(8, 1'000'000, 5, 5);
  // Touches column 5 of the area above, so row 9 ends up covered from 5 to 7.
  merged.cover(9, 9, 6, 7);
  merged.cover(3, 3, 7, 6);  // reversed: nothing
  merged.cover(7, 7, 16'383, 99'999);
  merged.cover(7, 7, 20'000, 99'999);
  merged.finish();
  EXPECT_EQ(merged.rows_to_cover(0, 5), 6u);
  // Only rows 8 and 9 of this range exist in a ten-row sheet.
  EXPECT_EQ(merged.rows_to_cover(8, 1'000'000), 2u);
  EXPECT_EQ(merged.rows_to_cover(10, 20), 0u);
  const std::tuple<std::uint64_t, std::uint64_t, bool> cases[] = {
      {0, 0, true},  {5, 16'383, true}, {5, 16'384, false}, {6, 0, false},      {8, 5, true},
      {9, 5, true},  {9, 7, true},      {9, 8, false},      {9, 4, false},      {10, 5, false},
      {7, 0, false}, {7, 16'383, true}, {7, 16'384, false}, {7, 20'000, false},
  };
  for (const auto& [row, column, expected] : cases) {
    EXPECT_EQ(merged.covers(row, column), expected) << row << ", " << column;
  }
}

}  // namespace
}  // namespace kavro::convert
