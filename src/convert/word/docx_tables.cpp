// Word tables: the style chain, the table's borders, margins and grid, and
// each row and cell with the edges it draws.
#include <algorithm>

#include "convert/word/docx_internal.h"

namespace kavro::convert::docx {

namespace {

// The edge an element of a borders or margins element names: 0 top, 1 left,
// 2 bottom, 3 right, 4 inside horizontal, 5 inside vertical; -1 for others.
int edge_index(std::string_view n) {
  if (n == "w:top") return 0;
  if (n == "w:left" || n == "w:start") return 1;
  if (n == "w:bottom") return 2;
  if (n == "w:right" || n == "w:end") return 3;
  if (n == "w:insideH") return 4;
  if (n == "w:insideV") return 5;
  return -1;
}

// A table's or cell's w:tblW or w:tcW: twentieths of a point, or a share
// in fiftieths of a percent or written with a percent sign; automatic and
// none ask for nothing.
PreferredWidth read_preferred_width(const XmlNode& node) {
  PreferredWidth width;
  const std::string_view type = xml_attr(node.attributes, "w:type").value_or("dxa");
  const std::string_view value = xml_attr(node.attributes, "w:w").value_or("");
  if (type == "pct") {
    const bool percent = value.ends_with('%');
    const auto number = parse_number(percent ? value.substr(0, value.size() - 1) : value);
    if (number && *number > 0) width.fraction = std::min(static_cast<float>(*number / (percent ? 100 : 5000)), 1.0F);
  } else if (type == "dxa") {
    const auto number = parse_number(value);
    if (number && *number > 0) width.points = std::min(static_cast<float>(*number / 20), 14400.0F);
  }
  return width;
}

}  // namespace

void read_border_set(const XmlNode& node, CellBorders& set) {
  for (const XmlNode& edge : node.children) {
    const int index = edge.is_element ? edge_index(edge.name) : -1;
    if (index >= 0) set.edges[static_cast<std::size_t>(index)] = read_border(edge.attributes);
  }
}

void read_cell_margins(const XmlNode& node, CellMargins& margins) {
  for (const XmlNode& edge : node.children) {
    const int index = edge.is_element ? edge_index(edge.name) : -1;
    if (index < 0 || index > 3) continue;
    const auto type = xml_attr(edge.attributes, "w:type");
    if (type && *type != "dxa") continue;
    const auto w = attr_float(edge.attributes, "w:w");
    margins[static_cast<std::size_t>(index)] = w ? std::optional(std::clamp(*w / 20, 0.0F, 300.0F)) : std::nullopt;
  }
}

TableStyle Reader::table_style(std::string_view id) const {
  TableStyle style;
  std::vector<const TableStyle*> chain;
  std::optional<std::string> next{std::string(id)};
  while (next && chain.size() < kMaxStyleChain) {
    const auto found = table_styles_.find(*next);
    if (found == table_styles_.end()) break;
    chain.push_back(&found->second);
    next = found->second.based_on;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (std::size_t e = 0; e < 6; ++e) {
      if ((*it)->borders.edges[e].state != 2) style.borders.edges[e] = (*it)->borders.edges[e];
    }
    for (std::size_t m = 0; m < 4; ++m) {
      if ((*it)->margins[m]) style.margins[m] = (*it)->margins[m];
    }
    style.base.paragraph = merge_paragraph_props(style.base.paragraph, (*it)->base.paragraph);
    style.base.run = merge_run_props(style.base.run, (*it)->base.run);
    if ((*it)->base.shading_state != 2) {
      style.base.shading_state = (*it)->base.shading_state;
      style.base.shading = (*it)->base.shading;
    }
  }
  return style;
}

void Reader::read_table(const XmlNode& tbl, std::vector<FlowBlock>& out) {
  TableBlock table;
  const XmlNode* tblpr = child(tbl, "w:tblPr");
  std::optional<std::string_view> style_id;
  if (tblpr) {
    if (const XmlNode* s = child(*tblpr, "w:tblStyle")) style_id = attr(*s, "w:val");
  }
  if (!style_id && default_table_style_) style_id = *default_table_style_;
  const TableStyle style = style_id ? table_style(*style_id) : TableStyle{};
  TableLook look{style.base, style.borders, style.margins};
  if (tblpr) {
    if (const XmlNode* b = child(*tblpr, "w:tblBorders")) read_border_set(*b, look.borders);
    if (const XmlNode* m = child(*tblpr, "w:tblCellMar")) read_cell_margins(*m, look.margins);
    if (const XmlNode* ind = child(*tblpr, "w:tblInd")) {
      if (const auto w = attr_float(ind->attributes, "w:w")) table.indent = std::clamp(*w / 20, -600.0F, 1500.0F);
    }
    if (const XmlNode* w = child(*tblpr, "w:tblW")) table.width = read_preferred_width(*w);
    if (const XmlNode* jc = child(*tblpr, "w:jc")) {
      const std::string_view v = attr(*jc, "w:val");
      table.alignment = v == "center" ? 1 : (v == "right" || v == "end") ? 2 : 0;
    }
  }
  if (const XmlNode* grid = child(tbl, "w:tblGrid")) {
    for (const XmlNode& col : grid->children) {
      if (col.is_element && col.name == "w:gridCol")
        table.grid.push_back(attr_float(col.attributes, "w:w").value_or(0) / 20);
    }
  }
  std::vector<const XmlNode*> rows;
  xml_find_all(tbl.children, "w:tr", rows);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.rows.push_back(read_table_row(*rows[r], look, r == 0, r + 1 == rows.size()));
  }
  if (!table.rows.empty()) out.push_back(FlowBlock{std::move(table)});
}

TableRow Reader::read_table_row(const XmlNode& tr, const TableLook& look, bool first_row, bool last_row) {
  TableRow row;
  if (const XmlNode* trpr = child(tr, "w:trPr")) {
    if (const XmlNode* h = child(*trpr, "w:trHeight")) {
      if (const auto v = attr_float(h->attributes, "w:val")) {
        row.height = std::clamp(*v / 20, 0.0F, 1500.0F);
        row.height_rule = attr(*h, "w:hRule") == "exact" ? 1 : 0;
      }
    }
    if (const XmlNode* header = child(*trpr, "w:tblHeader")) row.header = word_on_off(header->attributes);
  }
  std::vector<const XmlNode*> cells;
  for (const XmlNode& c : tr.children) {
    if (c.is_element && c.name == "w:tc") cells.push_back(&c);
    if (c.is_element && (c.name == "w:sdt" || c.name == "w:customXml")) xml_find_all(c.children, "w:tc", cells);
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    row.cells.push_back(
        read_table_cell(*cells[c], look, CellPlace{first_row, last_row, c == 0, c + 1 == cells.size()}));
  }
  return row;
}

TableCell Reader::read_table_cell(const XmlNode& tc, const TableLook& look, const CellPlace& place) {
  TableCell cell;
  CellBorders own;
  CellMargins own_margins = look.margins;
  TableFormat format = look.format;
  if (const XmlNode* tcpr = child(tc, "w:tcPr")) {
    if (const XmlNode* span = child(*tcpr, "w:gridSpan")) {
      cell.grid_span = std::clamp<std::uint64_t>(attr_unsigned(span->attributes, "w:val").value_or(1), 1, 200);
    }
    if (const XmlNode* w = child(*tcpr, "w:tcW")) cell.width = read_preferred_width(*w);
    if (const XmlNode* vm = child(*tcpr, "w:vMerge")) cell.vertical_merge = attr(*vm, "w:val") == "restart" ? 1 : 2;
    if (const XmlNode* shd = child(*tcpr, "w:shd")) {
      const auto fill = xml_attr(shd->attributes, "w:fill");
      if (fill && is_hex_color(*fill)) {
        format.shading_state = 1;
        format.shading = parse_rgb_hex(*fill);
      } else if (fill && *fill != "auto") {
        format.shading_state = 0;
      }
    }
    if (const XmlNode* b = child(*tcpr, "w:tcBorders")) read_border_set(*b, own);
    if (const XmlNode* m = child(*tcpr, "w:tcMar")) read_cell_margins(*m, own_margins);
    if (const XmlNode* va = child(*tcpr, "w:vAlign")) {
      const std::string_view v = attr(*va, "w:val");
      cell.vertical_align = v == "center" ? 1 : v == "bottom" ? 2 : 0;
    }
  }
  if (format.shading_state == 1) cell.shading = format.shading;
  // The cell's own edge, else its style's, else the table's outer or inside one.
  const auto edge = [&](std::size_t own_index, bool is_outer, std::size_t inner) {
    if (own.edges[own_index].state != 2) return to_border(own.edges[own_index]);
    if (format.borders.edges[own_index].state != 2) return to_border(format.borders.edges[own_index]);
    return to_border(look.borders.edges[is_outer ? own_index : inner]);
  };
  cell.top = edge(0, place.first_row, 4);
  cell.left = edge(1, place.first_cell, 5);
  cell.bottom = edge(2, place.last_row, 4);
  cell.right = edge(3, place.last_cell, 5);
  cell.margin_top = own_margins[0].value_or(0);
  cell.margin_left = own_margins[1].value_or(5.4F);
  cell.margin_bottom = own_margins[2].value_or(0);
  cell.margin_right = own_margins[3].value_or(5.4F);
  read_separate_blocks(tc.children, cell.blocks, &format, nullptr);
  return cell;
}

}  // namespace kavro::convert::docx
