#include "convert/pptx/slide_draw.h"

#include <algorithm>
#include <numeric>

#include "convert/chart/chart.h"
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

void draw_shape(std::string& content, fonts::FontSubsets& subsets, const TextShape& shape, float page_h) {
  const Box& b = shape.box;
  const ShapePath path =
      preset_shape_path(shape.geometry, shape.flip_h, shape.flip_v, b.x, page_h - b.y - b.h, b.w, b.h);
  if (path.closed && shape.fill_color) content += color_op(*shape.fill_color, "rg") + path.path + " f\n";
  if (shape.line_color) {
    if (shape.line_width > 0)
      content += color_op(*shape.line_color, "RG") + num(shape.line_width) + " w 1 J 1 j " + path.path + " S\n";
  } else if (!path.closed) {
    content += "0 0 0 RG 1 w " + path.path + " S\n";
  }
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

void draw_picture(PdfOutput& output, PageContent& page, const PictureShape& picture, float page_h) {
  const XObjectRef ref = add_image_xobject(output, *picture.image);
  const Box& b = picture.box;
  page.content += "q " + num(b.w) + " 0 0 " + num(b.h) + " " + num(b.x) + " " + num(page_h - b.y - b.h) + " cm /" +
                  ref.name + " Do Q\n";
  page.xobjects.push_back(ref);
}

void draw_table(std::string& content, fonts::FontSubsets& subsets, const SlideTable& table, float page_h) {
  const std::string border =
      table.border_color ? color_op(*table.border_color, "RG") + "1 w" : std::string("0.45 G 0.5 w");
  const std::size_t columns = table.column_widths.size();
  float top = page_h - table.y;
  for (const SlideTableRow& row : table.rows) {
    struct Placed {
      float x;
      float width;
      float text_height;
    };
    std::vector<Placed> placed;
    float row_height = row.height;
    std::size_t column = 0;
    for (const SlideTableCell& cell : row.cells) {
      const std::size_t first = std::min(column, columns);
      const std::size_t last = std::min<std::size_t>(column + cell.grid_span, columns);
      const float x = table.x + std::accumulate(table.column_widths.begin(),
                                                table.column_widths.begin() + static_cast<std::ptrdiff_t>(first), 0.0f);
      const float width = std::accumulate(table.column_widths.begin() + static_cast<std::ptrdiff_t>(first),
                                          table.column_widths.begin() + static_cast<std::ptrdiff_t>(last), 0.0f);
      const float t = draw_text_body(cell.paragraphs, width - 2 * kCellInsetX);
      row_height = std::max(row_height, t + 2 * kCellInsetTop);
      placed.push_back({x, width, t});
      column += cell.grid_span;
    }
    const float bottom = top - row_height;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      const SlideTableCell& cell = row.cells[i];
      const Placed& p = placed[i];
      if (cell.fill_color) {
        const Rgb& c = *cell.fill_color;
        content += num(c.r) + " " + num(c.g) + " " + num(c.b) + " rg " + num(p.x) + " " + num(bottom) + " " +
                   num(p.width) + " " + num(row_height) + " re f\n";
      }
      content += border + " " + num(p.x) + " " + num(bottom) + " " + num(p.width) + " " + num(row_height) + " re S\n";
      const float room = row_height - 2 * kCellInsetTop - p.text_height;
      const float offset = cell.anchor == 1 ? room / 2 : cell.anchor == 2 ? room : 0;
      draw_text_paragraphs(content, subsets, cell.paragraphs, p.x + kCellInsetX, top - kCellInsetTop - offset,
                           p.width - 2 * kCellInsetX);
    }
    top -= row_height;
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
      draw_text_in_box(content, subsets, line, paragraph.runs, paragraph.alignment, left, baseline, wrap_width);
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
