#include "convert/pptx/slide_draw.h"

#include <algorithm>
#include <numeric>

#include "convert/chart/chart.h"
#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/drawingml/preset_shape.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_box.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

// Cell text insets: left and right, top.
constexpr float kCellInsetX = 7.2f;
constexpr float kCellInsetTop = 3.6f;
constexpr float kMinWrapWidth = 20;
constexpr float kMinTextBoxWidth = 10;
// Baseline above a line's bottom, as a share of its height.
constexpr float kBaselineRise = 0.22f;

std::string num(float value) { return shortest_number(value); }

std::string color_op(const Rgb& c, const char* op) {
  return fixed_decimals(c.r, 3) + " " + fixed_decimals(c.g, 3) + " " + fixed_decimals(c.b, 3) + " " + op + " ";
}

bool has_text(const TextRun& run) { return run.text.find_first_not_of(" \t\r\n\v\f") != std::string::npos; }

TextRun bullet_run(const SlideParagraph& paragraph) {
  TextRun run;
  const auto styled = std::find_if(paragraph.runs.begin(), paragraph.runs.end(), has_text);
  if (styled != paragraph.runs.end()) {
    run = *styled;
  } else {
    run.size = 18;
    run.color = Rgb{0, 0, 0};
    run.font_class = FontClass::sans;
  }
  run.text = *paragraph.bullet;
  run.size *= paragraph.bullet_size;
  if (paragraph.bullet_color) run.color = *paragraph.bullet_color;
  run.underline = false;
  run.strike = false;
  return run;
}

float line_advance(const SlideParagraph& paragraph, float height) {
  if (paragraph.line_spacing < 0) return -paragraph.line_spacing;
  return (paragraph.line_spacing > 0 ? paragraph.line_spacing : 1) * height;
}

void draw_shape_text(std::string& content, fonts::FontSubsets& subsets, const TextShape& shape, float page_h) {
  const Box& b = shape.box;
  if (shape.paragraphs.empty()) return;
  const float bw = std::max(b.w - shape.inset_left - shape.inset_right, kMinTextBoxWidth);
  const float bh = b.h - shape.inset_top - shape.inset_bottom;
  float offset = 0;
  if (shape.anchor == 1 || shape.anchor == 2) {
    const float t = draw_text_body(shape.paragraphs, bw);
    offset = shape.anchor == 1 ? (bh - t) / 2 : bh - t;
  }
  draw_text_paragraphs(content, subsets, shape.paragraphs, b.x + shape.inset_left,
                       page_h - b.y - shape.inset_top - offset, bw);
}

// Opens a turned shape's own graphics state; the caller closes it when this
// says so.
bool begin_rotation(std::string& content, float rotation, const Box& b, float page_h) {
  const std::string turn = rotation_operator(rotation, b.x + b.w / 2, page_h - b.y - b.h / 2);
  if (turn.empty()) return false;
  content += "q " + turn + "\n";
  return true;
}

void draw_shape(std::string& content, fonts::FontSubsets& subsets, const TextShape& shape, float page_h) {
  const Box& b = shape.box;
  const bool turned = begin_rotation(content, shape.rotation, b, page_h);
  const ShapePath path =
      preset_shape_path(shape.geometry, shape.flip_h, shape.flip_v, b.x, page_h - b.y - b.h, b.w, b.h, shape.adjust);
  if (path.closed && shape.fill_color) content += color_op(*shape.fill_color, "rg") + path.path + " f\n";
  if (shape.line_color) {
    if (shape.line_width > 0)
      content += color_op(*shape.line_color, "RG") + num(shape.line_width) + " w 1 J 1 j " +
                 stroke_outline(path, shape.line_style, shape.line_width, *shape.line_color) + "\n";
  } else if (!path.closed) {
    content += "0 0 0 RG 1 w " + stroke_outline(path, shape.line_style, 1, Rgb{0, 0, 0}) + "\n";
  }
  draw_shape_text(content, subsets, shape, page_h);
  if (turned) content += "Q\n";
}

void draw_picture(PdfOutput& output, PageContent& page, const PictureShape& picture, float page_h) {
  const XObjectRef ref = add_image_xobject(output, *picture.image);
  const Box& b = picture.box;
  const float bottom = page_h - b.y - b.h;
  const bool turned = begin_rotation(page.content, picture.rotation, b, page_h);
  page.content += picture_operators(ref.name, b.x, bottom, b.w, b.h, picture.crop, picture.flip_h, picture.flip_v,
                                    picture.geometry) +
                  "\n";
  if (turned) page.content += "Q\n";
  page.xobjects.push_back(ref);
}

struct PlacedCell {
  float x = 0;
  float width = 0;
  float text_height = 0;
  std::size_t last_row = 0;  // the last row the cell covers
};

// Column positions from each cell's first grid column, so cells after a
// merged continuation keep their place; text heights measured once.
std::vector<std::vector<PlacedCell>> place_cells(const SlideTable& table) {
  const std::size_t columns = table.column_widths.size();
  const auto widths = table.column_widths.begin();
  std::vector<std::vector<PlacedCell>> placed(table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (const SlideTableCell& cell : table.rows[r].cells) {
      const std::size_t first = std::min(cell.column, columns);
      const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(first + cell.grid_span, columns));
      PlacedCell p;
      p.x = table.x + std::accumulate(widths, widths + static_cast<std::ptrdiff_t>(first), 0.0f);
      p.width = std::accumulate(widths + static_cast<std::ptrdiff_t>(first), widths + static_cast<std::ptrdiff_t>(last),
                                0.0f);
      p.text_height = draw_text_body(cell.paragraphs, p.width - 2 * kCellInsetX);
      p.last_row = r + static_cast<std::size_t>(std::min<std::uint64_t>(cell.row_span, table.rows.size() - r)) - 1;
      placed[r].push_back(p);
    }
  }
  return placed;
}

// Rows grow to fit the text of their own cells; a cell spanning rows that
// needs more room than they give grows its last row.
std::vector<float> row_heights(const SlideTable& table, const std::vector<std::vector<PlacedCell>>& placed) {
  std::vector<float> heights;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    float height = table.rows[r].height;
    for (const PlacedCell& p : placed[r])
      if (p.last_row == r) height = std::max(height, p.text_height + 2 * kCellInsetTop);
    heights.push_back(height);
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (const PlacedCell& p : placed[r]) {
      if (p.last_row == r) continue;
      const float covered = std::accumulate(heights.begin() + static_cast<std::ptrdiff_t>(r),
                                            heights.begin() + static_cast<std::ptrdiff_t>(p.last_row) + 1, 0.0f);
      heights[p.last_row] += std::max(0.0f, p.text_height + 2 * kCellInsetTop - covered);
    }
  }
  return heights;
}

void draw_table(std::string& content, fonts::FontSubsets& subsets, const SlideTable& table, float page_h) {
  const std::string border =
      table.border_color ? color_op(*table.border_color, "RG") + "1 w" : std::string("0.45 G 0.5 w");
  const auto placed = place_cells(table);
  const std::vector<float> heights = row_heights(table, placed);
  float top = page_h - table.y;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t i = 0; i < table.rows[r].cells.size(); ++i) {
      const SlideTableCell& cell = table.rows[r].cells[i];
      const PlacedCell& p = placed[r][i];
      const float height = std::accumulate(heights.begin() + static_cast<std::ptrdiff_t>(r),
                                           heights.begin() + static_cast<std::ptrdiff_t>(p.last_row) + 1, 0.0f);
      const float bottom = top - height;
      if (cell.fill_color) {
        const Rgb& c = *cell.fill_color;
        content += num(c.r) + " " + num(c.g) + " " + num(c.b) + " rg " + num(p.x) + " " + num(bottom) + " " +
                   num(p.width) + " " + num(height) + " re f\n";
      }
      content += border + " " + num(p.x) + " " + num(bottom) + " " + num(p.width) + " " + num(height) + " re S\n";
      const float room = height - 2 * kCellInsetTop - p.text_height;
      const float offset = cell.anchor == 1 ? room / 2 : cell.anchor == 2 ? room : 0;
      draw_text_paragraphs(content, subsets, cell.paragraphs, p.x + kCellInsetX, top - kCellInsetTop - offset,
                           p.width - 2 * kCellInsetX);
    }
    top -= heights[r];
  }
}

}  // namespace

TextBlockExtent draw_text_paragraphs(std::string& content, fonts::FontSubsets& subsets,
                                     const std::vector<SlideParagraph>& paragraphs, float x, float top, float width) {
  float y = top;
  bool first = true;
  for (const SlideParagraph& paragraph : paragraphs) {
    if (!first) y -= paragraph.space_before;
    first = false;
    const float left = x + paragraph.margin_left;
    const float wrap_width = std::max(width - paragraph.margin_left, kMinWrapWidth);
    std::optional<TextRun> bullet;
    if (paragraph.bullet) bullet = bullet_run(paragraph);
    float first_indent = std::max(paragraph.indent, 0.0f);
    if (bullet)
      first_indent = paragraph.indent >= 0 ? measure_text(bullet->text, *bullet) + measure_text(" ", *bullet) : 0;
    const bool empty = std::none_of(paragraph.runs.begin(), paragraph.runs.end(),
                                    [](const TextRun& run) { return !run.text.empty(); });
    if (empty) {
      y -= line_advance(paragraph, paragraph.para_size * 1.2f);
      y -= paragraph.space_after;
      continue;
    }
    bool first_line = true;
    for (const BoxLine& line : wrap_text_box(paragraph.runs, wrap_width, first_indent)) {
      y -= line_advance(paragraph, line.height);
      const float baseline = y + kBaselineRise * line.height;
      if (first_line && bullet) {
        const float bullet_x = paragraph.indent < 0 ? left + paragraph.indent : left;
        emit_glyph_run(content, subsets, *bullet, bullet->text, bullet_x, baseline);
      }
      first_line = false;
      draw_text_in_box(content, subsets, line, paragraph.runs, paragraph.alignment, left, baseline, wrap_width,
                       paragraph.right_to_left);
    }
    y -= paragraph.space_after;
  }
  return {top - y, y};
}

float draw_text_body(const std::vector<SlideParagraph>& paragraphs, float width) {
  std::string scratch;
  fonts::FontSubsets subsets;
  return draw_text_paragraphs(scratch, subsets, paragraphs, 0, 0, width).height;
}

Status draw_slides(PdfOutput& output, const Presentation& presentation) {
  const float page_w = std::clamp(presentation.slide_width, kMinSlidePageSide, kMaxSlidePageSide);
  const float page_h = std::clamp(presentation.slide_height, kMinSlidePageSide, kMaxSlidePageSide);
  for (const SlideModel& slide : presentation.slides) {
    PageContent page;
    page.width = page_w;
    page.height = page_h;
    if (const auto& bg = slide.background)
      page.content +=
          num(bg->r) + " " + num(bg->g) + " " + num(bg->b) + " rg 0 0 " + num(page_w) + " " + num(page_h) + " re f\n";
    for (const SlideShape& shape : slide.shapes) {
      if (const auto* text = std::get_if<TextShape>(&shape)) {
        draw_shape(page.content, output.font_subsets(), *text, page_h);
      } else if (const auto* picture = std::get_if<PictureShape>(&shape)) {
        draw_picture(output, page, *picture, page_h);
      } else if (const auto* chart = std::get_if<ChartShape>(&shape)) {
        const Box& b = chart->box;
        draw_chart(page.content, output.font_subsets(), *chart->chart, b.x, page_h - b.y - b.h, b.w, b.h);
      } else if (const auto* table = std::get_if<SlideTable>(&shape)) {
        draw_table(page.content, output.font_subsets(), *table, page_h);
      }
    }
    if (auto added = add_page(output, std::move(page)); !added) return added;
  }
  return {};
}

}  // namespace kavro::convert
