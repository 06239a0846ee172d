// Tables, drawings and charts are not painted yet: they take no room and draw
// nothing. The Word lane replaces this file with its painters.
#include "convert/flow/painters.h"

namespace kavro::convert {

TableGeometry table_geometry(LayoutState&, const TableBlock&, float) { return {}; }

float draw_table_rows(LayoutState&, const TableBlock&, const TableGeometry&, std::size_t, std::size_t, float, float) {
  return 0;
}

void draw_floating_object(LayoutState&, const std::vector<DrawingItem>&, float, float, float, std::size_t) {}

std::pair<float, float> resolve_anchor_position(const FloatingObject&, const PageGeometry& page, float column_x, float,
                                                float anchor_y) {
  (void)page;
  return {column_x, anchor_y};
}

void draw_chart(std::string&, fonts::FontSubsets&, const ChartSpec&, float, float, float, float) {}

}  // namespace kavro::convert
