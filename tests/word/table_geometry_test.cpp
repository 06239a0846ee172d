/*
 * Checks the column widths, horizontal offset and row heights that table_geometry computes for
 * small tables built in memory. text_cell and row_of assemble the input, and each test passes it
 * with an available width in the last argument. No page is drawn; the assertions read the returned
 * geometry directly.
 */
#include <gtest/gtest.h>

#include "convert/flow/painters.h"
#include "convert/pdfout/page_builder.h"

namespace kavro::convert {
namespace {

// merge is 0 for an ordinary cell, 1 for the start of a vertical merge and 2 for a cell that
// continues the one above.
TableCell text_cell(const std::string& text, std::uint8_t merge = 0) {
  TableCell cell;
  ParagraphBlock paragraph;
  TextRun run;
  run.text = text;
  run.size = 10;
  paragraph.runs.push_back(run);
  cell.blocks.push_back(FlowBlock{std::move(paragraph)});
  cell.vertical_merge = merge;
  return cell;
}

TableRow row_of(std::vector<TableCell> cells) {
  TableRow row;
  row.cells = std::move(cells);
  return row;
}

TEST(TableGeometry, ColumnWidths) {
  PdfOutput output;
  LayoutState state(output);
  TableBlock open;
  // Without a grid the columns share the width equally: 300 / 3 = 100.
  open.rows.push_back(row_of({text_cell("a"), text_cell("b"), text_cell("c")}));
  const TableGeometry equal = table_geometry(state, open, 300);
  EXPECT_EQ(equal.column_widths, (std::vector<float>{100, 100, 100}));

  TableBlock wide = open;
  // The grid adds up to 600 but only 300 - 50 = 250 is available, so it is scaled down. The first
  // two columns must keep their 2 to 1 ratio, even beside a column of zero width.
  wide.grid = {400, 200, 0};
  wide.indent = 50;
  const TableGeometry scaled = table_geometry(state, wide, 300);
  float sum = 0;
  for (const float w : scaled.column_widths) sum += w;
  EXPECT_NEAR(sum, 250, 0.01);  // width less the indent
  EXPECT_NEAR(scaled.column_widths[0] / scaled.column_widths[1], 2, 0.01);

  TableBlock right = open;
  right.grid = {300, 300, 300};
  // Alignment 2 puts the table against the right edge: 1000 - 900 = 100.
  right.alignment = 2;
  EXPECT_FLOAT_EQ(table_geometry(state, right, 1000).x_offset, 100);
  right.alignment = 0;
  // A negative indent may pull the table left of its origin, but here -80 is held to -30.
  right.indent = -80;
  EXPECT_FLOAT_EQ(table_geometry(state, right, 1000).x_offset, -30);
}

// The widths a table and its cells ask for take the place of a grid of
// narrow columns; the table's own width holds the columns.
TEST(TableGeometry, AskedWidthsBeforeTheGrid) {
  PdfOutput output;
  LayoutState state(output);
  // A PreferredWidth is given as points first and a share of the available width second, so {0, 1}
  // asks for the whole width and {} asks for nothing.
  const auto asking = [](std::vector<PreferredWidth> cells, PreferredWidth table_width) {
    TableBlock table;
    table.grid = {5, 5, 5};  // as some producers write it
    table.width = table_width;
    std::vector<TableCell> row;
    for (const PreferredWidth& w : cells) {
      row.push_back(text_cell("x"));
      row.back().width = w;
    }
    table.rows.push_back(row_of(row));
    return table;
  };
  // With 600 available, cells of 100, 100 and 200 points add up to 400; a table of whole width
  // stretches them by 1.5 to 150, 150 and 300. As shares, 0.25 of 600 gives the same 150. When
  // only the table has a width, the equal grid columns divide it evenly.
  struct Case {
    const char* name;
    TableBlock table;
    std::vector<float> widths;
  } cases[] = {
      {"cells in points", asking({{100, 0}, {100, 0}, {200, 0}}, {}), {100, 100, 200}},
      {"whole width, cells in points", asking({{100, 0}, {100, 0}, {200, 0}}, {0, 1}), {150, 150, 300}},
      {"whole width, cells as shares", asking({{0, 0.25f}, {0, 0.25f}, {0, 0.5f}}, {0, 1}), {150, 150, 300}},
      {"whole width only", asking({{}, {}, {}}, {0, 1}), {200, 200, 200}},
      {"table in points, cells open", asking({{}, {}, {}}, {300, 0}), {100, 100, 100}},
      {"nothing asked", asking({{}, {}, {}}, {}), {5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableGeometry g = table_geometry(state, c.table, 600);
    ASSERT_EQ(g.column_widths.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i) EXPECT_NEAR(g.column_widths[i], c.widths[i], 0.01);
  }
}

TEST(TableGeometry, RowHeightsAndMerges) {
  PdfOutput output;
  LayoutState state(output);
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "word ";
  TableBlock table;
  // The grid adds up to the 260 passed below, so the first column stays at 60 and the long text
  // has to wrap over many lines.
  table.grid = {60, 200};
  table.rows.push_back(row_of({text_cell(tall, 1), text_cell("x")}));
  table.rows.push_back(row_of({text_cell("", 2), text_cell("y")}));
  table.rows.push_back(row_of({text_cell("", 2), text_cell("z")}));
  table.rows.push_back(row_of({text_cell("", 0), text_cell("")}));
  table.rows.back().height = 10;
  // With rule 1 the row comes out at exactly the height given.
  table.rows.back().height_rule = 1;
  const TableGeometry g = table_geometry(state, table, 260);
  ASSERT_EQ(g.row_heights.size(), 4U);
  // Rows 0 and 1 match because the tall merged cell adds nothing to the row it starts in; their
  // one-word neighbours set the height.
  EXPECT_NEAR(g.row_heights[0], g.row_heights[1], 0.01);
  EXPECT_GT(g.row_heights[2], 3 * g.row_heights[1]);  // the merged cell's excess goes to its last row
  EXPECT_FLOAT_EQ(g.row_heights[3], 10);

  // A merge start that no row continues keeps the height its content needs.
  TableBlock lonely;
  lonely.grid = {60};
  lonely.rows.push_back(row_of({text_cell(tall, 1)}));
  const TableGeometry single = table_geometry(state, lonely, 60);
  EXPECT_GT(single.row_heights[0], 50);

  TableBlock empty;
  empty.rows.push_back(row_of({TableCell{}}));
  // A cell with no blocks at all still gives its row a height of 4, not zero.
  EXPECT_FLOAT_EQ(table_geometry(state, empty, 100).row_heights[0], 4);
}

}  // namespace
}  // namespace kavro::convert
