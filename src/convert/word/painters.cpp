// What the flow layout asks of Word content beyond paragraphs: tables (column
// widths, merged cells, row heights, shading, clipped content, borders),
// drawings (pictures, preset shapes, text boxes) and anchored positions.
#include "convert/flow/painters.h"

#include <algorithm>
#include <map>

#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/drawingml/preset_shape.h"
#include "convert/flow/text_emit.h"
#include "convert/pdfout/page_builder.h"

namespace kavro::convert {

namespace {

constexpr std::size_t kMaxTableColumns = 200;
constexpr float kMinTableOffset = -30;

std::string f2(float v) { return fixed_decimals(v, 2); }
std::string f3(float v) { return fixed_decimals(v, 3); }

// Where each cell starts in the grid, and how many rows each merge start covers.
struct CellGrid {
  std::vector<std::vector<std::size_t>> start;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> spans;
};

CellGrid cell_grid(const TableBlock& table) {
  CellGrid grid;
  for (const TableRow& row : table.rows) {
    std::vector<std::size_t> starts;
    std::size_t column = 0;
    for (const TableCell& cell : row.cells) {
      starts.push_back(column);
      column += static_cast<std::size_t>(std::min<std::uint64_t>(cell.grid_span, kMaxTableColumns));
    }
    grid.start.push_back(std::move(starts));
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < table.rows[r].cells.size(); ++c) {
      if (table.rows[r].cells[c].vertical_merge != 1) continue;
      std::size_t covered = 1;
      for (std::size_t next = r + 1; next < table.rows.size(); ++next) {
        bool continues = false;
        for (std::size_t k = 0; k < table.rows[next].cells.size(); ++k) {
          if (grid.start[next][k] == grid.start[r][c] && table.rows[next].cells[k].vertical_merge == 2)
            continues = true;
        }
        if (!continues) break;
        ++covered;
      }
      if (covered >= 2) grid.spans[{r, c}] = covered;
    }
  }
  return grid;
}

float span_width(const TableGeometry& geometry, std::size_t start, std::uint64_t span) {
  float width = 0;
  for (std::size_t i = start; i < geometry.column_widths.size() && i < start + span; ++i)
    width += geometry.column_widths[i];
  return width;
}

float column_left(const TableGeometry& geometry, std::size_t start) {
  float x = 0;
  for (std::size_t i = 0; i < start && i < geometry.column_widths.size(); ++i) x += geometry.column_widths[i];
  return x;
}

// Content height of blocks at a width, nothing drawn.
float measure_blocks(LayoutState& state, const std::vector<FlowBlock>& blocks, float width) {
  const bool was_measuring = state.measure_only;
  std::string saved = std::move(state.content);
  std::vector<XObjectRef> saved_pictures = std::move(state.pictures);
  state.content.clear();
  state.pictures.clear();
  state.measure_only = true;
  const float height = layout_blocks_in_box(state, blocks, 1, 0, 0, width);
  state.measure_only = was_measuring;
  state.content = std::move(saved);
  state.pictures = std::move(saved_pictures);
  return height;
}

void stroke_border(std::string& content, const Border& border, float x1, float y1, float x2, float y2) {
  if (!border.present) return;
  content += f3(border.color.r) + " " + f3(border.color.g) + " " + f3(border.color.b) + " RG " +
             f2(std::max(border.width, 0.25F)) + " w 0 J " + f2(x1) + " " + f2(y1) + " m " + f2(x2) + " " + f2(y2) +
             " l S\n";
}

}  // namespace

TableGeometry table_geometry(LayoutState& state, const TableBlock& table, float available_width) {
  TableGeometry geometry;
  std::size_t columns = 0;
  for (const TableRow& row : table.rows) {
    std::uint64_t sum = 0;
    for (const TableCell& cell : row.cells) sum += std::min<std::uint64_t>(cell.grid_span, kMaxTableColumns);
    columns = std::max<std::size_t>(columns, static_cast<std::size_t>(std::min<std::uint64_t>(sum, kMaxTableColumns)));
  }
  columns = std::max<std::size_t>(columns, 1);
  // The widths the table and its cells ask for come before the grid's:
  // some producers write a grid of any width beside them.
  const PreferredWidth& asked = table.width;
  const float table_width = asked.points > 0 ? asked.points : asked.fraction * available_width;
  std::vector<std::optional<float>> widths(columns);
  for (std::size_t i = 0; i < columns && i < table.grid.size(); ++i) {
    if (table.grid[i] > 1) widths[i] = table.grid[i];
  }
  const float cell_share_of = table_width > 0 ? table_width : available_width;
  std::vector<float> cell_asks(columns, 0);
  for (const TableRow& row : table.rows) {
    std::size_t column = 0;
    for (const TableCell& cell : row.cells) {
      if (column >= columns) break;
      const float w = cell.width.points > 0 ? cell.width.points : cell.width.fraction * cell_share_of;
      if (cell.grid_span == 1) cell_asks[column] = std::max(cell_asks[column], w);
      column += static_cast<std::size_t>(std::min<std::uint64_t>(cell.grid_span, kMaxTableColumns));
    }
  }
  float known = 0;
  std::size_t open = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    if (cell_asks[i] > 1) widths[i] = cell_asks[i];
    if (widths[i]) {
      known += *widths[i];
    } else {
      ++open;
    }
  }
  const float share = open > 0 ? std::max((cell_share_of - known) / static_cast<float>(open), 20.0F) : 0;
  float sum = 0;
  for (const auto& w : widths) {
    geometry.column_widths.push_back(w.value_or(share));
    sum += geometry.column_widths.back();
  }
  if (table_width > 0 && sum > 0) {
    for (float& w : geometry.column_widths) w *= table_width / sum;
    sum = table_width;
  }
  const float limit = std::max(available_width - std::max(table.indent, 0.0F), available_width * 0.5F);
  if (sum > limit && sum > 0) {
    for (float& w : geometry.column_widths) w *= limit / sum;
    sum = limit;
  }
  float x = 0;
  for (const float w : geometry.column_widths) {
    geometry.column_x.push_back(x);
    x += w;
  }
  geometry.x_offset = table.alignment == 1   ? (available_width - sum) * 0.5F
                      : table.alignment == 2 ? available_width - sum
                                             : table.indent;
  geometry.x_offset = std::max(geometry.x_offset, kMinTableOffset);

  const CellGrid grid = cell_grid(table);
  std::vector<std::vector<float>> heights(table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const TableRow& row = table.rows[r];
    float tallest = 0;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const TableCell& cell = row.cells[c];
      float height = 0;
      if (cell.vertical_merge != 2) {
        const float width = span_width(geometry, grid.start[r][c], cell.grid_span);
        height = measure_blocks(state, cell.blocks, std::max(width - cell.margin_left - cell.margin_right, 5.0F)) +
                 cell.margin_top + cell.margin_bottom;
      }
      heights[r].push_back(height);
      // A merge start that no later row continues is an ordinary cell: its
      // content sets the row's height like any other.
      const bool in_merge = cell.vertical_merge == 2 || grid.spans.contains({r, c});
      if (!in_merge) tallest = std::max(tallest, height);
    }
    float height = tallest;
    if (row.height_rule == 0) height = std::max(tallest, row.height);
    if (row.height_rule == 1) height = row.height;
    if (row.height_rule == 2) height = std::max(tallest, 4.0F);
    geometry.row_heights.push_back(height);
  }
  for (const auto& [key, covered] : grid.spans) {
    const auto [r, c] = key;
    float rows_height = 0;
    for (std::size_t i = r; i < r + covered; ++i) rows_height += geometry.row_heights[i];
    if (heights[r][c] > rows_height) geometry.row_heights[r + covered - 1] += heights[r][c] - rows_height;
  }
  return geometry;
}

float draw_table_rows(LayoutState& state, const TableBlock& table, const TableGeometry& geometry, std::size_t first,
                      std::size_t end, float x, float top_y) {
  end = std::min(end, table.rows.size());
  float total = 0;
  for (std::size_t r = first; r < end && r < geometry.row_heights.size(); ++r) total += geometry.row_heights[r];
  if (first >= end || state.measure_only) return total;
  const CellGrid grid = cell_grid(table);
  float y = top_y;
  for (std::size_t r = first; r < end; ++r) {
    const TableRow& row = table.rows[r];
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const TableCell& cell = row.cells[c];
      if (cell.vertical_merge == 2) continue;
      const std::size_t start = grid.start[r][c];
      if (start >= geometry.column_widths.size()) continue;
      const float cell_x = x + column_left(geometry, start);
      const float width = span_width(geometry, start, cell.grid_span);
      const auto span = grid.spans.find({r, c});
      const std::size_t covered = span == grid.spans.end() ? 1 : span->second;
      float height = 0;
      for (std::size_t i = r; i < r + covered && i < end; ++i) height += geometry.row_heights[i];
      if (cell.shading) {
        state.content += f3(cell.shading->r) + " " + f3(cell.shading->g) + " " + f3(cell.shading->b) + " rg " +
                         f2(cell_x) + " " + f2(y - height) + " " + f2(width) + " " + f2(height) + " re f\n";
      }
      const float content_width = std::max(width - cell.margin_left - cell.margin_right, 5.0F);
      float offset = 0;
      if (cell.vertical_align != 0) {
        const float free =
            height - cell.margin_top - cell.margin_bottom - measure_blocks(state, cell.blocks, content_width);
        offset = std::max(cell.vertical_align == 1 ? free * 0.5F : free, 0.0F);
      }
      state.content += "q " + f2(cell_x) + " " + f2(y - height) + " " + f2(width) + " " + f2(height) + " re W n\n";
      layout_blocks_in_box(state, cell.blocks, 1, cell_x + cell.margin_left, y - cell.margin_top - offset,
                           content_width);
      state.content += "Q\n";
      stroke_border(state.content, cell.top, cell_x, y, cell_x + width, y);
      stroke_border(state.content, cell.left, cell_x, y - height, cell_x, y);
      stroke_border(state.content, cell.bottom, cell_x, y - height, cell_x + width, y - height);
      stroke_border(state.content, cell.right, cell_x + width, y - height, cell_x + width, y);
    }
    y -= geometry.row_heights[r];
  }
  return total;
}

void draw_floating_object(LayoutState& state, const std::vector<DrawingItem>& items, float x, float top_y, float scale,
                          std::size_t depth) {
  if (state.measure_only || depth > kMaxBoxDepth) return;
  for (const DrawingItem& item : items) {
    const float w = item.width * scale;
    const float h = item.height * scale;
    const float left = x + item.x * scale;
    const float bottom = top_y - item.y * scale - h;
    const std::string turn = rotation_operator(item.rotation, left + w / 2, bottom + h / 2);
    if (!turn.empty()) state.content += "q " + turn + "\n";
    if (item.picture) {
      const XObjectRef ref = add_image_xobject(state.output, *item.picture);
      if (std::find(state.pictures.begin(), state.pictures.end(), ref) == state.pictures.end())
        state.pictures.push_back(ref);
      state.content += picture_operators(ref.name, left, bottom, w, h, item.crop, item.flip_horizontal,
                                         item.flip_vertical, item.geometry) +
                       "\n";
      if (!turn.empty()) state.content += "Q\n";
      continue;
    }
    if (item.fill || item.line) {
      const ShapePath shape =
          preset_shape_path(item.geometry, item.flip_horizontal, item.flip_vertical, left, bottom, w, h, item.adjust);
      if (item.fill && shape.closed) {
        state.content +=
            "q " + f3(item.fill->r) + " " + f3(item.fill->g) + " " + f3(item.fill->b) + " rg " + shape.path + " f Q\n";
      }
      if (item.line) {
        const float width = item.line->width * scale;
        state.content += "q " + f3(item.line->color.r) + " " + f3(item.line->color.g) + " " + f3(item.line->color.b) +
                         " RG " + f2(width) + " w " + stroke_outline(shape, item.line->style, width, item.line->color) +
                         " Q\n";
      }
    }
    if (!item.text.empty()) {
      const float inner_width = std::max(w - (item.inset_left + item.inset_right) * scale, 5.0F);
      float offset = 0;
      if (item.text_anchor != DrawingItem::TextAnchor::top) {
        const float free =
            h - (item.inset_top + item.inset_bottom) * scale - measure_blocks(state, item.text, inner_width);
        offset = std::max(item.text_anchor == DrawingItem::TextAnchor::centre ? free * 0.5F : free, 0.0F);
      }
      layout_blocks_in_box(state, item.text, depth + 1, left + item.inset_left * scale,
                           top_y - item.y * scale - item.inset_top * scale - offset, inner_width);
    }
    if (!turn.empty()) state.content += "Q\n";
  }
}

std::pair<float, float> resolve_anchor_position(const FloatingObject& object, const PageGeometry& page, float column_x,
                                                float column_width, float anchor_y) {
  const std::string& hr = object.horizontal_relative;
  float ref_left = page.left;
  float ref_width = page.width - page.left - page.right;
  if (hr == "page") {
    ref_left = 0;
    ref_width = page.width;
  } else if (hr == "leftMargin" || hr == "insideMargin") {
    ref_left = 0;
    ref_width = page.left;
  } else if (hr == "rightMargin" || hr == "outsideMargin") {
    ref_left = page.width - page.right;
    ref_width = page.right;
  } else if (hr == "column" || hr == "character") {
    ref_left = column_x;
    ref_width = column_width;
  }
  float left = ref_left;
  if (object.horizontal_offset) {
    left = ref_left + *object.horizontal_offset;
  } else if (object.horizontal_align == "right" || object.horizontal_align == "outside") {
    left = ref_left + ref_width - object.width;
  } else if (object.horizontal_align == "center") {
    left = ref_left + (ref_width - object.width) * 0.5F;
  }

  const std::string& vr = object.vertical_relative;
  float ref_top = page.height - page.top;
  float ref_height = page.height - page.top - page.bottom;
  if (vr == "page") {
    ref_top = page.height;
    ref_height = page.height;
  } else if (vr == "topMargin") {
    ref_top = page.height;
    ref_height = page.top;
  } else if (vr == "bottomMargin") {
    ref_top = page.bottom;
    ref_height = page.bottom;
  } else if (vr == "paragraph" || vr == "line" || vr == "text") {
    ref_top = anchor_y;
    ref_height = std::max(anchor_y - page.bottom, object.height);
  }
  float top = ref_top;
  if (object.vertical_offset) {
    top = ref_top - *object.vertical_offset;
  } else if (object.vertical_align == "center") {
    top = ref_top - (ref_height - object.height) * 0.5F;
  } else if (object.vertical_align == "bottom") {
    top = ref_top - ref_height + object.height;
  }
  left = std::clamp(left, 0.0F, std::max(page.width - object.width, 0.0F));
  top = std::clamp(top, std::min(object.height, page.height), page.height);
  return {left, top};
}

}  // namespace kavro::convert
