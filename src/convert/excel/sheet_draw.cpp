#include "convert/excel/sheet_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/bidi.h"
#include "base/paper.h"
#include "base/utf8.h"
#include "convert/common/budget.h"
#include "convert/excel/cells.h"
#include "convert/excel/workbook_reader.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_box.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

constexpr float kSideMargin = 50.4F;
constexpr float kTopBottomMargin = 54.0F;
constexpr float kPortraitWidth = base::rounded_points(base::kA4WidthPoints, 0);
constexpr float kPortraitHeight = base::rounded_points(base::kA4HeightPoints, 0);
constexpr float kChartHeight = 280.0F;
constexpr float kChartMaxWidth = 520.0F;
constexpr float kChartSpace = 292.0F;
// Checked before a page is added: the 5,001st page fails, as for every
// conversion (more than 5,000 pages of output).
constexpr std::size_t kMaxSheetPages = 4999;
constexpr std::size_t kMaxHashMarks = 255;
// More repeats of a fill than the widest page holds of the narrowest glyph.
constexpr float kMaxFillRepeats = 4096.0F;
// Below half size type is no longer comfortable to read: wider sheets go on
// across further pages instead.
constexpr float kMinScale = 0.5F;
// Rounding of the summed widths does not start a band for a sliver.
constexpr float kBandTolerance = 0.5F;
// A screen pixel at 96 dpi, in points; a column's width in pixels holds its
// text and this many pixels of padding and grid line.
constexpr float kPixel = 0.75F;
constexpr float kCellPaddingPixels = 5.0F;

std::string number(float value) { return shortest_number(value); }

TextRun cell_run(const std::string& text, const CellStyle& style, float scale) {
  TextRun run;
  run.text = text;
  run.size = style.font_size * scale;
  run.color = style.font_color.value_or(Rgb{});
  run.family = style.font_family;
  run.bold = style.bold;
  run.italic = style.italic;
  run.underline = style.underline;
  run.strike = style.strike;
  run.font_class = style.font_class;
  return run;
}

struct Extent {
  std::uint64_t end_column = 0;
  std::uint64_t end_row = 0;
};

// Columns printed side by side on one run of pages.
struct Band {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t rows = 0;  // up to the last row that holds a cell in these columns
};

class SheetPainter {
 public:
  SheetPainter(const SheetModel& sheet, const std::vector<CellStyle>& styles, const SheetLocale& locale,
               PdfOutput& output)
      : sheet_(sheet), styles_(styles), locale_(locale), output_(output) {}

  // The grid goes down the rows of one band of columns, then over to the next
  // band on a new page; the charts follow the last band. Bands and pages that
  // would stay blank are left out, as spreadsheet programs leave them out.
  Status draw() {
    layout_columns();
    if (auto mapped = map_merges(); !mapped) return mapped;
    measure_rows();
    y_ = height_ - kTopBottomMargin;
    for (const Band& band : bands_) {
      if (band.rows == 0) continue;
      if (auto finished = finish_page(); !finished) return finished;
      band_ = band;
      for (std::size_t r = 0; r < band.rows; ++r) {
        if (auto placed = place_row(r); !placed) return placed;
      }
    }
    for (const ChartSpec& chart : sheet_.charts) {
      if (y_ - kChartSpace < kTopBottomMargin && y_ < height_ - kTopBottomMargin - 1) {
        if (auto finished = finish_page(); !finished) return finished;
      }
      draw_chart(page_content(), output_.font_subsets(), chart, kSideMargin, y_ - kChartSpace,
                 std::min(width_ - 2 * kSideMargin, kChartMaxWidth), kChartHeight);
      y_ -= kChartSpace;
    }
    if (auto finished = finish_page(); !finished) return finished;
    if (pages_.empty()) pages_.push_back({{}, {}, width_, height_});
    for (PageContent& page : pages_) {
      if (auto added = add_page(output_, std::move(page)); !added) return added;
    }
    return {};
  }

 private:
  const CellStyle& style_of(const SheetCell& cell) const {
    static const CellStyle fallback;
    return cell.style < styles_.size() ? styles_[cell.style] : fallback;
  }

  // The stored cell of a row in a column, if any.
  const SheetCell* cell_at(std::size_t row, std::uint64_t column) const {
    const auto& cells = sheet_.rows[row];
    const auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                        [](const SheetCell& cell, std::uint64_t c) { return cell.column < c; });
    return found != cells.end() && found->column == column ? &*found : nullptr;
  }

  // Scaled to the page width, but not below half size (nor below what the
  // widest column needs to fit); what does not fit goes on in further bands.
  void layout_columns() {
    std::size_t count = 1;
    for (const auto& row : sheet_.rows) {
      if (!row.empty()) count = std::max<std::size_t>(count, row.back().column + 1);
    }
    for (const MergeArea& merge : sheet_.merges) {
      if (merge.last_col < kMaxSheetColumns) count = std::max<std::size_t>(count, merge.last_col + 1);
    }
    column_count_ = count;
    std::vector<float> widths(count);
    float total = 0;
    float widest = 0;
    for (std::size_t c = 0; c < count; ++c) {
      const float given = c < sheet_.column_widths.size() ? sheet_.column_widths[c] : 0.0F;
      widths[c] = given == kHiddenColumnWidth ? 0.0F : (given > 0 ? given : sheet_.default_column_width);
      total += widths[c];
      widest = std::max(widest, widths[c]);
    }
    const bool landscape = sheet_.orientation == 1 || (sheet_.orientation == 2 && total > 494.2F);
    width_ = landscape ? kPortraitHeight : kPortraitWidth;
    height_ = landscape ? kPortraitWidth : kPortraitHeight;
    const float usable = width_ - 2 * kSideMargin;
    scale_ =
        std::max(std::min(1.0F, usable / std::max(total, 1.0F)), std::min(kMinScale, usable / std::max(widest, 1.0F)));
    left_.resize(count);
    scaled_.resize(count);
    band_of_.resize(count);
    float x = kSideMargin;
    bands_.push_back({0, 0});
    for (std::size_t c = 0; c < count; ++c) {
      scaled_[c] = widths[c] * scale_;
      if (c > bands_.back().first && x + scaled_[c] > width_ - kSideMargin + kBandTolerance) {
        bands_.back().last = c - 1;
        bands_.push_back({c, c});
        x = kSideMargin;
      }
      left_[c] = x;
      band_of_[c] = bands_.size() - 1;
      x += scaled_[c];
    }
    bands_.back().last = count - 1;
    for (std::size_t r = 0; r < sheet_.rows.size(); ++r) {
      for (const SheetCell& cell : sheet_.rows[r]) bands_[band_of_[cell.column]].rows = r + 1;
    }
  }

  float right_edge(std::uint64_t column) const { return left_[column] + scaled_[column]; }

  // The last column a cell's box reaches on its band.
  std::uint64_t end_column(std::uint64_t row, std::uint64_t column) const {
    const Extent* merge = merge_at(row, column);
    return merge ? std::min<std::uint64_t>({merge->end_column, column_count_ - 1, bands_[band_of_[column]].last})
                 : column;
  }

  // Between the cell's edges and its text, on each side.
  float text_pad(const CellStyle& style) const { return style.indent * scale_ + 2 * scale_; }

  // Each area costs the workbook's budget the rows it covers, so that
  // overlapping areas, or areas as wide as the sheet, cost no more than
  // their rows.
  Status map_merges() {
    const auto valid = [](const MergeArea& merge) {
      return merge.last_row >= merge.first_row && merge.last_col >= merge.first_col;
    };
    std::uint64_t& budget = convert_budget().remaining_merged_rows;
    std::uint64_t rows = 0;
    for (const MergeArea& merge : sheet_.merges) {
      if (!valid(merge)) continue;
      const std::uint64_t cost = std::max<std::uint64_t>(merged_.rows_to_cover(merge.first_row, merge.last_row), 1);
      if (cost > budget) return std::unexpected(ipc::EngineError::too_large(kLabelSheet));
      budget -= cost;
      rows += cost;
    }
    merged_.reserve(rows);
    for (const MergeArea& merge : sheet_.merges) {
      if (!valid(merge)) continue;
      merge_map_[{merge.first_row, merge.first_col}] = {merge.last_col, merge.last_row};
      merged_.cover(merge.first_row, merge.last_row, merge.first_col, merge.last_col);
    }
    merged_.finish();
    return {};
  }

  // Inside a merged area but not the first cell of one.
  bool covered(std::uint64_t row, std::uint64_t column) const {
    return merged_.covers(row, column) && merge_at(row, column) == nullptr;
  }

  // The merge whose first cell this is, if any.
  const Extent* merge_at(std::uint64_t row, std::uint64_t column) const {
    const auto found = merge_map_.find({row, column});
    return found == merge_map_.end() ? nullptr : &found->second;
  }

  void measure_rows() {
    row_heights_.resize(sheet_.rows.size());
    rows_above_.assign(sheet_.rows.size() + 1, 0.0);
    for (std::size_t r = 0; r < sheet_.rows.size(); ++r) {
      if (r < sheet_.row_heights.size() && sheet_.row_heights[r]) {
        row_heights_[r] = *sheet_.row_heights[r] * scale_;
        continue;
      }
      float height = sheet_.default_row_height;
      for (const SheetCell& cell : sheet_.rows[r]) {
        const std::uint64_t c = cell.column;
        const std::uint64_t end = end_column(r, c);
        if (cell.text.empty() || right_edge(end) <= left_[c]) continue;
        const CellStyle& style = style_of(cell);
        TextRun run = cell_run(cell.text, style, 1.0F);
        const float line = line_factor(run) * style.font_size + 3;
        const Extent* merge = merge_at(r, c);
        float needed = line;
        // A number never wraps: one that does not fit shows marks.
        if (style.wrap && !cell.is_number && !(merge && merge->end_row > r)) {
          run.size = style.font_size * scale_;
          const float box = std::max(right_edge(end) - left_[c] - 4, 5.0F);
          needed = line * static_cast<float>(wrap_text_box({run}, box, 0).size());
        }
        height = std::max(height, needed);
      }
      row_heights_[r] = height * scale_;
    }
    for (std::size_t r = 0; r < row_heights_.size(); ++r) {
      rows_above_[r + 1] = rows_above_[r] + std::max(row_heights_[r], 0.0F);
    }
  }

  // The current page's content stream for anything but grid lines: the grid
  // lines held back while the page was blank go first.
  std::string& page_content() {
    if (!page_drawn_) {
      page_drawn_ = true;
      for (const auto& [bottom, h] : held_grid_rows_) append_grid_row(bottom, h);
      held_grid_rows_.clear();
    }
    return content_;
  }

  void append_grid_row(float bottom, float h) {
    for (std::uint64_t c = band_.first; c <= band_.last; ++c) {
      if (scaled_[c] <= 0) continue;
      content_ += "0.75 G 0.25 w " + number(left_[c]) + " " + number(bottom) + " " + number(scaled_[c]) + " " +
                  number(h) + " re S\n";
    }
  }

  // A page on which nothing but grid lines would be drawn is left out.
  Status finish_page() {
    if (page_drawn_) {
      if (pages_.size() > kMaxSheetPages) return std::unexpected(ipc::EngineError::too_large(kLabelPages));
      pages_.push_back({std::move(content_), {}, width_, height_});
    }
    content_.clear();
    held_grid_rows_.clear();
    page_drawn_ = false;
    y_ = height_ - kTopBottomMargin;
    return {};
  }

  Status place_row(std::size_t r) {
    const float h = row_heights_[r];
    if (h <= 0) return {};
    if (y_ - h < kTopBottomMargin && y_ < height_ - kTopBottomMargin - 1) {
      if (auto finished = finish_page(); !finished) return finished;
    }
    const float top = y_;
    y_ -= h;
    if (sheet_.print_gridlines) {
      if (page_drawn_) {
        append_grid_row(y_, h);
      } else {
        held_grid_rows_.emplace_back(y_, h);
      }
    }
    const auto& cells = sheet_.rows[r];
    std::uint64_t next_free = band_.first;
    auto cell = std::lower_bound(cells.begin(), cells.end(), band_.first,
                                 [](const SheetCell& stored, std::uint64_t c) { return stored.column < c; });
    for (; cell != cells.end() && cell->column <= band_.last; ++cell) {
      const std::uint64_t c = cell->column;
      if (c < next_free || covered(r, c)) continue;
      if (cell->text.empty() && !style_of(*cell).has_fill_or_border()) continue;
      next_free = draw_cell(r, *cell, top, y_);
    }
    return {};
  }

  // The next free column after this cell.
  std::uint64_t draw_cell(std::size_t r, const SheetCell& cell, float top, float row_bottom) {
    const std::uint64_t c = cell.column;
    const CellStyle& style = style_of(cell);
    TextRun run = cell_run(cell.text, style, scale_);
    // The colour the format's section names goes over the font's.
    if (cell.look.color) run.color = packed_rgb(*cell.look.color);
    const std::uint64_t end = end_column(r, c);
    float bottom = row_bottom;
    if (const Extent* merge = merge_at(r, c)) {
      const std::uint64_t end_row = std::min<std::uint64_t>(merge->end_row, sheet_.rows.size() - 1);
      bottom = top - static_cast<float>(rows_above_[end_row + 1] - rows_above_[r]);
    }
    const float cell_height = top - bottom;
    const float left = left_[c];
    const float right = right_edge(end);
    // Hidden columns are not printed.
    if (right <= left) return end + 1;
    const std::uint8_t alignment = cell_alignment(cell, style);

    float text_right = right;
    std::uint64_t text_end = end;
    if (end == c && !cell.is_number && !style.wrap && alignment == 0 && !cell.text.empty()) {
      // The whole text with its padding, as draw_text will place it.
      const float needed = measure_text(cell.text, run) + 2 * text_pad(style);
      while (needed > right_edge(text_end) - left) {
        if (text_end == band_.last) {
          text_right = std::max(right_edge(text_end), std::min(left + needed, width_ - kSideMargin));
          break;
        }
        const std::uint64_t next = text_end + 1;
        const SheetCell* neighbour = cell_at(r, next);
        if ((neighbour && !neighbour->text.empty()) || covered(r, next) || merge_at(r, next)) {
          break;
        }
        text_end = next;
        text_right = right_edge(text_end);
      }
    }

    if (style.fill) {
      page_content() += number(style.fill->r) + " " + number(style.fill->g) + " " + number(style.fill->b) + " rg " +
                        number(left) + " " + number(bottom) + " " + number(right - left) + " " + number(cell_height) +
                        " re f\n";
    }
    using Line = std::array<float, 4>;
    const std::array<Line, 4> points = {Line{left, bottom, left, top}, Line{right, bottom, right, top},
                                        Line{left, top, right, top}, Line{left, bottom, right, bottom}};
    for (std::size_t side = 0; side < 4; ++side) {
      const auto& border = style.borders[side];
      if (!border) continue;
      const Line& line = points[side];
      page_content() += fixed_decimals(border->color.r, 3) + " " + fixed_decimals(border->color.g, 3) + " " +
                        fixed_decimals(border->color.b, 3) + " RG " + number(border->width * std::max(scale_, 0.5F)) +
                        " w " + number(line[0]) + " " + number(line[1]) + " m " + number(line[2]) + " " +
                        number(line[3]) + " l S\n";
    }
    if (!cell.text.empty()) draw_text(cell, style, run, alignment, left, text_right, top, bottom);
    return std::max(end, text_end) + 1;
  }

  // Without an alignment of its own, a number stands at the right, and text
  // where its reading starts.
  static std::uint8_t cell_alignment(const SheetCell& cell, const CellStyle& style) {
    if (style.horizontal != kHAlignNotGiven) return style.horizontal;
    if (cell.is_number) return 2;
    return style.right_to_left.value_or(line_is_right_to_left(cell.text)) ? 2 : 0;
  }

  // The text with the format's fill repeated at its place, as often as it
  // fits beside the text in `box`.
  static std::string filled(const SheetCell& cell, std::string text, const TextRun& run, float box) {
    if (cell.look.fill == 0 || cell.look.fill_at > text.size()) return text;
    std::string glyph;
    base::append_utf8(glyph, cell.look.fill);
    const float each = measure_text(glyph, run);
    if (!(each > 0)) return text;
    const float room = box - measure_text(text, run);
    const auto count = static_cast<std::size_t>(std::clamp(std::floor(room / each), 0.0F, kMaxFillRepeats));
    std::string repeats;
    repeats.reserve(glyph.size() * count);
    for (std::size_t i = 0; i < count; ++i) repeats += glyph;
    text.insert(cell.look.fill_at, repeats);
    return text;
  }

  // A glyph's advance as a spreadsheet lays it out on screen: whole pixels at
  // 96 dpi, at the cell's own size.
  int screen_advance(const SheetCell& cell, char32_t c) {
    // Cells without a style of the list share the fallback's entries.
    const std::uint64_t key = (std::min<std::uint64_t>(cell.style, styles_.size()) << 21) | c;
    if (const auto found = screen_advances_.find(key); found != screen_advances_.end()) return found->second;
    std::string glyph;
    base::append_utf8(glyph, c);
    const int pixels =
        static_cast<int>(std::lround(measure_text(glyph, cell_run(glyph, style_of(cell), 1.0F)) / kPixel));
    screen_advances_.emplace(key, pixels);
    return pixels;
  }

  // Whether a number shows whole in a cell `full` points wide on the page:
  // judged as spreadsheets judge it, in screen pixels against the column's
  // pixels less the five its padding and grid line take. Real glyphs run a
  // little wider than their whole pixels; draw_text condenses the few that
  // then pass the padding.
  bool number_fits(const SheetCell& cell, std::string_view text, float full) {
    const float room = (full / scale_ - 2 * style_of(cell).indent) / kPixel - kCellPaddingPixels;
    int pixels = 0;
    for (std::size_t at = 0; at < text.size();) pixels += screen_advance(cell, base::next_utf8(text, at));
    return static_cast<float>(pixels) <= room + 0.01F;
  }

  // One that does not fit: General drops decimals, then takes the exponent
  // form; otherwise, or when nothing fits, "#" marks fill the cell.
  std::string fitted_number(const SheetCell& cell, const TextRun& run, float full, float box) {
    if (cell.fit != NumberFit::always_marks && number_fits(cell, cell.text, full)) return cell.text;
    if (cell.fit == NumberFit::general) {
      auto shorter = shorter_general_text(cell.value, locale_,
                                          [&](const std::string& text) { return number_fits(cell, text, full); });
      if (shorter) return std::move(*shorter);
    }
    const float mark = std::max(measure_text("#", run), 0.1F);
    return std::string(std::clamp<std::size_t>(static_cast<std::size_t>(box / mark), 1, kMaxHashMarks), '#');
  }

  void draw_text(const SheetCell& cell, const CellStyle& style, const TextRun& run, std::uint8_t alignment, float left,
                 float text_right, float top, float bottom) {
    std::string& content = page_content();
    const float cell_height = top - bottom;
    const float pad = text_pad(style);
    const float full = text_right - left;
    const float box = std::max(full - 2 * pad, 2.0F);
    if (!cell.is_number && (style.wrap || cell.text.find('\n') != std::string::npos)) {
      const std::vector<BoxLine> lines = wrap_text_box({run}, box, 0);
      float total = 0;
      for (const BoxLine& line : lines) total += line.height;
      float y0 = style.vertical == 0   ? top - 1
                 : style.vertical == 1 ? (total + cell_height) * 0.5F + bottom
                                       : total + bottom + 1;
      for (const BoxLine& line : lines) {
        y0 -= line.height;
        if (y0 < bottom - 0.5F) break;
        draw_text_in_box(content, output_.font_subsets(), line, {run}, alignment, left + pad, y0 + 0.22F * line.height,
                         box, style.right_to_left);
      }
      return;
    }
    std::string text =
        cell.is_number ? fitted_number(cell, run, full, box) : fit_text_to_width(cell.text, run, box + 0.5F);
    // A fill takes what room the whole text leaves.
    if (text == cell.text) text = filled(cell, std::move(text), run, box);
    const float line = line_factor(run) * run.size;
    const float baseline = style.vertical == 0   ? top - 0.8F * line - 1
                           : style.vertical == 1 ? bottom + (cell_height - line) * 0.5F + 0.22F * line
                                                 : bottom + 0.22F * line + 1;
    // Text read from right to left, or mixing directions, is set word by
    // word as the bidirectional algorithm shows it.
    if (!cell.is_number &&
        (style.right_to_left.value_or(false) || base::has_right_to_left(base::decode_utf8_lossy(text)))) {
      TextRun line_run = run;
      line_run.text = text;
      const std::vector<BoxLine> lines = wrap_text_box({line_run}, std::numeric_limits<float>::max(), 0);
      if (!lines.empty()) {
        draw_text_in_box(content, output_.font_subsets(), lines.front(), {line_run}, alignment, left + pad, baseline,
                         box, style.right_to_left);
      }
      return;
    }
    const float natural = measure_text(text, run);
    const float condensed = cell.is_number && natural > box ? box / natural : 1.0F;
    const float width = natural * condensed;
    float x = left + pad;
    if (alignment == 1) x = left + (full - width) * 0.5F;
    if (alignment == 2) x = std::max(left, left + pad + box - width);
    if (condensed < 1.0F) {
      content += "q " + number(condensed) + " 0 0 1 " + number(x) + " 0 cm\n";
      emit_glyph_run(content, output_.font_subsets(), run, text, 0, baseline);
      content += "Q\n";
    } else {
      emit_glyph_run(content, output_.font_subsets(), run, text, x, baseline);
    }
    if (run.underline) draw_decoration_line(content, run, x, x + width, baseline - 0.12F * run.size);
    if (run.strike) draw_decoration_line(content, run, x, x + width, baseline + 0.3F * run.size);
  }

  const SheetModel& sheet_;
  const std::vector<CellStyle>& styles_;
  const SheetLocale& locale_;
  PdfOutput& output_;
  std::size_t column_count_ = 1;
  std::vector<float> left_;           // on the column's band
  std::vector<float> scaled_;         // widths on the page, 0 for hidden columns
  std::vector<std::size_t> band_of_;  // by column
  std::vector<Band> bands_;
  Band band_;  // being drawn
  float width_ = kPortraitWidth;
  float height_ = kPortraitHeight;
  float scale_ = 1;
  std::unordered_map<CellKey, Extent, CellKeyHash> merge_map_;
  MergedCells merged_{sheet_.rows.size(), kMaxSheetColumns};
  std::vector<float> row_heights_;
  std::vector<double> rows_above_;                          // the height of the rows above each row, for merged areas
  std::unordered_map<std::uint64_t, int> screen_advances_;  // by style and character
  std::vector<PageContent> pages_;
  std::string content_;
  bool page_drawn_ = false;
  std::vector<std::pair<float, float>> held_grid_rows_;  // bottom, height
  float y_ = 0;
};

}  // namespace

Status draw_sheets(const std::vector<SheetModel>& sheets, const std::vector<CellStyle>& styles,
                   const SheetLocale& locale, PdfOutput& output) {
  for (const SheetModel& sheet : sheets) {
    SheetPainter painter(sheet, styles, locale, output);
    if (auto drawn = painter.draw(); !drawn) return drawn;
  }
  return {};
}

}  // namespace kavro::convert
