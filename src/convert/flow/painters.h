// The painters the flow layout calls for what a paragraph of text does not
// cover: paragraph lines, tables, drawings and floating objects, charts.
// Each checks the state's measure-only flag itself and then only computes.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "convert/flow/layout.h"

namespace kavro::convert {

// Paints lines (a slice of one paragraph's lines) with their top at `top_y`;
// returns the height they take.
float draw_paragraph_lines(LayoutState& state, const ParagraphBlock& paragraph, std::span<const LaidOutLine> lines,
                           bool first_line, float x, float top_y, float width);

struct TableGeometry {
  std::vector<float> column_widths;
  std::vector<float> column_x;  // from the table's left edge
  std::vector<float> row_heights;
  float x_offset = 0;
};
TableGeometry table_geometry(LayoutState& state, const TableBlock& table, float available_width);
// Rows [first, end) with the table's top-left at (x, top_y); returns their height.
float draw_table_rows(LayoutState& state, const TableBlock& table, const TableGeometry& geometry, std::size_t first,
                      std::size_t end, float x, float top_y);

// Items with the drawing's top-left at (x, top_y), scaled; text inside at depth.
void draw_floating_object(LayoutState& state, const std::vector<DrawingItem>& items, float x, float top_y, float scale,
                          std::size_t depth);
// The object's left x and top y on the page.
std::pair<float, float> resolve_anchor_position(const FloatingObject& object, const PageGeometry& page, float column_x,
                                                float column_width, float anchor_y);

// The chart in the rectangle whose lower-left corner is (x, y); sheets and
// slides call it too.
void draw_chart(std::string& content, fonts::FontSubsets& subsets, const ChartSpec& chart, float x, float y,
                float width, float height);

}  // namespace kavro::convert
