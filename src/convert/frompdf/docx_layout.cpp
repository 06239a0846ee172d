#include "convert/frompdf/docx_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/bidi.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/frompdf/analysis.h"
#include "convert/frompdf/cell_typing.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::Block;
using ipc::Span;

constexpr float kEmptyMargin = 56;
constexpr std::size_t kMinColumnBlocks = 10;
constexpr std::uint32_t kCounterMax = std::numeric_limits<std::uint32_t>::max();

float nan_skip_min(float a, float b) { return std::isnan(b) ? a : std::min(a, b); }
float nan_skip_max(float a, float b) { return std::isnan(b) ? a : std::max(a, b); }

// A block as wide as a column's line: a quarter of the text's width at
// least, short of the whole.
bool is_column_line(const Block& b, float text_width) { return b.w >= 0.25f * text_width && b.w < 0.6f * text_width; }

// Counts a line in the 2-point bins its text reaches into, and no further:
// an 8 point gutter leaves three of them empty wherever it falls.
void count_line(std::vector<std::uint32_t>& counters, float left, const Block& b) {
  const float last = static_cast<float>(counters.size() - 1);
  const float from = std::floor((b.x - left) / 2);
  const float to = std::min(std::ceil((b.x + b.w - left) / 2) - 1, last);
  if (!(from <= last) || std::isnan(to)) return;
  for (auto i = static_cast<std::int64_t>(std::max(from, 0.0f)); i <= static_cast<std::int64_t>(to); ++i) {
    auto& c = counters[static_cast<std::size_t>(i)];
    if (c < kCounterMax) ++c;
  }
}

// The two-column split point, or none.
std::optional<float> column_split(const std::vector<Block>& blocks, float left, float right) {
  const float wc = right - left;
  if (blocks.size() < kMinColumnBlocks || !std::isfinite(wc) || wc < 200 || wc > 20000) return std::nullopt;
  const auto bins = static_cast<std::size_t>(std::ceil(wc / 2));
  std::vector<std::uint32_t> counters(bins + 1, 0);
  std::uint32_t lines = 0;
  for (const Block& b : blocks) {
    // Only the lines of a column: a table's narrow cells and the page's
    // full lines above or below the columns may cross the gutter.
    if (!is_column_line(b, wc)) continue;
    ++lines;
    count_line(counters, left, b);
  }
  const auto lo = static_cast<std::size_t>(std::floor(0.3f * wc / 2));
  const auto band_end = static_cast<std::size_t>(std::floor(0.7f * wc / 2));
  const std::size_t hi = std::min(band_end, bins);
  std::size_t best_start = 0, best_end = 0;
  std::optional<std::size_t> open;
  // A short line of the text above or below the columns may cross it.
  const std::uint32_t strays = std::max<std::uint32_t>(1, lines / 20);
  for (std::size_t i = lo; i <= hi; ++i) {
    if (counters[i] <= strays) {
      if (!open) open = i;
      continue;
    }
    if (open && i - *open > best_end - best_start) {
      best_start = *open;
      best_end = i;
    }
    open.reset();
  }
  if (open && band_end + 1 - *open > best_end - best_start) {
    best_start = *open;
    best_end = band_end + 1;
  }
  // Three bins (8 points between the text): a typesetter's narrowest
  // gutter is about one em of its text.
  if (best_end - best_start < 3) return std::nullopt;
  return left + static_cast<float>(best_start + best_end);
}

// A row of blocks (left to right) that reads from right to left.
bool reads_right_to_left(const Row& row) {
  std::u32string drawn;
  for (const Block* b : row) drawn += base::decode_utf8_lossy(b->text) + U' ';
  return base::reads_right_to_left(drawn);
}

// Whether the row's leftmost and rightmost letters are right-to-left ones;
// none without letters.
std::optional<std::pair<bool, bool>> end_letters_right_to_left(const Row& row) {
  std::u32string drawn;
  for (const Block* b : row) drawn += base::decode_utf8_lossy(b->text) + U' ';
  const auto letter = [](char32_t c) { return base::is_alphabetic(c); };
  const auto first = std::find_if(drawn.begin(), drawn.end(), letter);
  if (first == drawn.end()) return std::nullopt;
  const auto last = std::find_if(drawn.rbegin(), drawn.rend(), letter);
  const auto rtl = [](char32_t c) { return base::has_right_to_left(std::u32string_view(&c, 1)); };
  return std::pair{rtl(*first), rtl(*last)};
}

// Appends `text` in the look of `style`.
void push_text(std::vector<Span>& runs, const Span& style, std::string text) {
  Span piece = style;
  piece.text = std::move(text);
  push_run(runs, std::move(piece));
}

struct Line {
  std::vector<Span> runs;
  bool rtl = false;
  bool marker = false;
  std::optional<const Block*> marker_block;
  std::optional<std::string> text_marker;
  float x = 0, top = 0, size = 0, right = 0, width = 0, height = 0;
  int align = 0;
  bool broken = false;  // ends with a word broken by a hyphen
};

struct Building {
  LayoutParagraph p;
  std::size_t lines = 0, full_lines = 0;
  float first_x = 0, second_x = 0, last_x = 0, last_width = 0, last_top = 0, last_height = 0;
  float group_right = 0;
  bool broken = false;  // its last line ends with a word broken by a hyphen
};

// The spans a table's rows cover so far, kept apart and in order. Spans
// that all but touch are one: a heading ending where the next one starts
// (set over the columns below it) leaves no gap to bridge.
void add_occupied(std::vector<ColumnRange>& occupied, const Row& row) {
  constexpr float kTouching = 2;
  for (const Block* b : row) {
    ColumnRange span{b->x, b->x + b->w};
    if (!(span.end >= span.start)) continue;
    std::vector<ColumnRange> kept;
    for (const ColumnRange& c : occupied) {
      if (c.end + kTouching < span.start || c.start > span.end + kTouching) {
        kept.push_back(c);
      } else {
        span = {std::min(span.start, c.start), std::max(span.end, c.end)};
      }
    }
    kept.push_back(span);
    sort_by_key(kept, [](const ColumnRange& c) { return c.start; });
    occupied = std::move(kept);
  }
}

// A row stays out of a table when one of its blocks bridges the gap between
// two of the table's columns: a line of text beside or under the table, not
// a row of its cells. A number set flush with a column's numbers is in
// that column, however far it reaches into the space its heading leaves.
bool within_grid(const Row& row, const std::vector<ColumnRange>& occupied) {
  constexpr float kFlush = 2;
  return std::none_of(row.begin(), row.end(), [&](const Block* b) {
    std::size_t spans = 0;
    bool flush = false;
    for (const ColumnRange& c : occupied) {
      if (!(b->x < c.end - 1 && b->x + b->w > c.start + 1)) continue;
      ++spans;
      flush = flush || std::fabs(b->x + b->w - c.end) <= kFlush || std::fabs(b->x - c.start) <= kFlush;
    }
    if (spans < 2 || !flush) return spans >= 2;
    const std::string text = reading_text(*b);
    return !type_cell(text, '.').numeric && !type_cell(text, ',').numeric;
  });
}

// Two neighbouring columns that more of a table's rows cross with one block
// than hold apart with a block in each are one column with a small layout of
// its own (a payment slip's receipt above its currency and amount): kept
// apart, the crossing lines would be split over two cells too narrow for
// them. The joined column reaches as far as the lines that cross.
void join_crossed_columns(std::vector<ColumnRange>& columns, const std::vector<Row>& rows) {
  const auto spans = [](const Block* b, const ColumnRange& c) { return b->x < c.end - 1 && b->x + b->w > c.start + 1; };
  for (std::size_t l = 0; l + 1 < columns.size();) {
    const ColumnRange& left = columns[l];
    const ColumnRange& right = columns[l + 1];
    ColumnRange joined{std::min(left.start, right.start), std::max(left.end, right.end)};
    std::size_t crossed = 0, apart = 0;
    for (const Row& row : rows) {
      bool crossing = false, in_left = false, in_right = false;
      for (const Block* b : row) {
        const bool l_span = spans(b, left), r_span = spans(b, right);
        if (l_span && r_span) {
          crossing = true;
          joined.end = nan_skip_max(joined.end, b->x + b->w);
        }
        in_left = in_left || (l_span && !r_span);
        in_right = in_right || (r_span && !l_span);
      }
      if (crossing) {
        ++crossed;
      } else if (in_left && in_right) {
        ++apart;
      }
    }
    if (crossed <= apart) {
      ++l;
      continue;
    }
    if (l + 2 < columns.size()) joined.end = std::min(joined.end, columns[l + 2].start);
    columns[l] = joined;
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(l) + 1);
  }
}

class GroupLayout {
 public:
  // `tables`: whether rows of several blocks may make a table; a narrow
  // column's justified line, parted at its stretched spaces, makes none.
  GroupLayout(const std::vector<const Block*>& blocks, float page_width, float page_left, float page_right,
              bool tables = true)
      : blocks_(blocks), page_width_(page_width), page_left_(page_left), page_right_(page_right), tables_(tables) {
    std::vector<float> sizes;
    sizes.reserve(blocks.size());
    for (const Block* b : blocks) sizes.push_back(b->size);
    cr_ = std::max(median_of(sizes, 11), 4.0f);
    if (blocks.empty()) {
      at_ = kEmptyMargin;
      ay_ = page_width - kEmptyMargin;
    } else {
      at_ = std::numeric_limits<float>::infinity();
      ay_ = -std::numeric_limits<float>::infinity();
      for (const Block* b : blocks) {
        at_ = nan_skip_min(at_, b->x);
        ay_ = nan_skip_max(ay_, b->x + b->w);
      }
    }
    wg_ = std::max(ay_ - at_, 50.0f);
  }

  std::vector<LayoutItem> run() {
    const std::vector<Row> rows = group_rows(blocks_);
    for (const Row& row : rows) {
      full_rows_ += row.back()->x + row.back()->w >= ay_ - full_slack() ? 1U : 0U;
    }
    for (std::size_t r = 0; r < rows.size();) {
      if (tables_ && rows[r].size() >= 2) {
        if (const std::size_t end = table_end(rows, r); end > r) {
          close();
          build_table(std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(r),
                                       rows.begin() + static_cast<std::ptrdiff_t>(end)));
          r = end;
          continue;
        }
      }
      add_line(rows[r]);
      ++r;
    }
    close();
    return std::move(items_);
  }

 private:
  bool marker_row(const Row& row) const {
    return row.size() == 2 && list_marker(row[0]->text) && !reads_right_to_left(row);
  }

  // A right-to-left line is laid out as its mirror image: its start is on
  // the right, so its indents, alignment and joins are measured from there.
  float mirrored(float x) const { return page_left_ + page_right_ - x; }
  float group_start(bool rtl) const { return rtl ? mirrored(ay_) : at_; }
  float group_end(bool rtl) const { return rtl ? mirrored(at_) : ay_; }

  // The row after the table that starts at `r`, or `r` when none does.
  std::size_t table_end(const std::vector<Row>& rows, std::size_t r) const {
    if (marker_row(rows[r])) return r;
    std::vector<ColumnRange> occupied;
    add_occupied(occupied, rows[r]);
    std::size_t end = r + 1;
    while (end < rows.size()) {
      const Row& next = rows[end];
      if (!(next.front()->y - rows[end - 1].front()->y < 3 * cr_) || marker_row(next)) break;
      if (!within_grid(next, occupied)) break;
      bool fits = next.size() >= 2;
      if (!fits) {
        for (std::size_t k = r; k < end && !fits; ++k) {
          for (const Block* b : rows[k]) fits = fits || std::fabs(next.front()->x - b->x) < 6;
        }
      }
      if (!fits) break;
      add_occupied(occupied, next);
      ++end;
    }
    std::size_t multi = 0;
    for (std::size_t k = r; k < end; ++k) multi += rows[k].size() >= 2 ? 1U : 0U;
    return multi >= 2 ? end : r;
  }

  // Room for a cell's text on one line: its margins and a wider substitute
  // face besides.
  static float needed_width(float text_width) { return 1.1f * text_width + 6; }

  // A column as tight as its printed text leaves no room for the cell's
  // margins: its words would wrap in the word processor ("Chang" / "e") and
  // each row grow a line. Such columns widen, the table growing to the right
  // up to the page's mirrored margin.
  void widen_to_fit(LayoutTable& table, const std::vector<std::vector<float>>& text_widths, float right) const {
    const std::size_t n = table.widths.size();
    std::vector<float> missing(n, 0);
    float total = 0;
    for (std::size_t r = 0; r < text_widths.size(); ++r) {
      for (std::size_t j = 0; j < n; ++j) {
        if (table.spans[r][j] != 1) continue;
        missing[j] = std::max(missing[j], needed_width(text_widths[r][j]) - table.widths[j]);
      }
    }
    for (const float m : missing) total += m;
    const float room = std::max(page_width_ - page_left_ - right, 0.0f);
    if (total <= 0 || room <= 0) return;
    const float share = std::min(1.0f, room / total);
    for (std::size_t j = 0; j < n; ++j) table.widths[j] += share * missing[j];
  }

  void build_table(const std::vector<Row>& rows) {
    std::vector<ColumnRange> columns = table_grid(rows);
    join_crossed_columns(columns, rows);
    const std::size_t n = columns.size();
    std::vector<float> bounds(n + 1);
    bounds[0] = columns[0].start - 2;
    for (std::size_t j = 1; j < n; ++j) bounds[j] = (columns[j - 1].end + columns[j].start) / 2;
    bounds[n] = columns[n - 1].end + 2;
    LayoutTable table;
    for (std::size_t j = 0; j < n; ++j) table.widths.push_back(std::max(bounds[j + 1] - bounds[j], 12.0f));
    float largest = 4;
    std::vector<float> tops;
    std::vector<std::vector<float>> row_text_widths;
    for (const Row& row : rows) {
      table.aligns.emplace_back(n, 0);
      table.rtl.emplace_back(n, false);
      table.spans.emplace_back(n, 1);
      table.shading.emplace_back(n);
      table.cells.emplace_back(n);
      float top = std::numeric_limits<float>::infinity();
      std::optional<std::uint32_t> uniform = row.front()->background;
      for (const Block* b : row) {
        largest = nan_skip_max(largest, b->size);
        top = nan_skip_min(top, b->y);
        if (!b->background || b->background != uniform) uniform.reset();
      }
      tops.push_back(top);
      std::vector<float> text_widths(n, 0);
      std::vector<std::size_t> homes;
      for (const Block* b : row) {
        std::size_t best = 0;
        float best_overlap = -std::numeric_limits<float>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
          const float overlap = std::min(b->x + b->w, bounds[j + 1]) - std::max(b->x, bounds[j]);
          if (j == 0 || overlap > best_overlap + 0.01f) {
            best = j;
            best_overlap = overlap;
          }
        }
        homes.push_back(best);
      }
      const std::vector<ColumnSpan> spreads = row_spans(row, bounds, homes);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const Block* b = row[k];
        const ColumnSpan spread = spreads[k];
        if (spread.first != spread.last) {
          add_spanning_cell(table, *b, spread, bounds);
          text_widths[spread.first] = b->w;
          continue;
        }
        const std::size_t best = homes[k];
        const bool rtl = frompdf::reads_right_to_left(*b);
        const float before = b->x - columns[best].start, after = columns[best].end - (b->x + b->w);
        // From the cell's start: its right edge for right-to-left text.
        const float d = rtl ? after : before;
        int align = 0;
        if (d > 2) {
          const float e = rtl ? before : after;
          if (e < 1.5f) {
            align = 2;
          } else if (std::fabs(d - e) < 2) {
            align = 1;
          }
        }
        text_widths[best] += (text_widths[best] > 0 ? 3 : 0) + b->w;
        table.aligns.back()[best] = align;
        table.rtl.back()[best] = rtl;
        table.shading.back()[best] = b->background;
        auto& cell = table.cells.back()[best];
        std::vector<Span> runs = block_runs(*b);
        if (!cell.empty()) push_text(cell, runs.front(), " ");
        for (Span& run : runs) push_run(cell, std::move(run));
      }
      if (uniform) std::fill(table.shading.back().begin(), table.shading.back().end(), uniform);
      row_text_widths.push_back(std::move(text_widths));
    }
    widen_to_fit(table, row_text_widths, bounds[n]);
    // A row is held to its height only where each cell's text fits on one
    // line.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      bool fits = true;
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t spanned = table.spans[r][j];
        float room = 0;
        for (std::size_t c = j; c < j + spanned; ++c) room += table.widths[c];
        fits = fits && (spanned == 0 || needed_width(row_text_widths[r][j]) <= room);
      }
      table.exact.push_back(fits);
    }
    std::vector<float> pitches;
    for (std::size_t i = 1; i < tops.size(); ++i) {
      if (tops[i] - tops[i - 1] > 0) pitches.push_back(tops[i] - tops[i - 1]);
    }
    const float median = median_of(pitches, 1.3f * largest);
    for (std::size_t i = 0; i < tops.size(); ++i) {
      const float span = i + 1 < tops.size() ? std::min(6 * largest, std::max(1.02f * largest, tops[i + 1] - tops[i]))
                                             : std::min(3 * largest, std::max(1.02f * largest, median));
      table.heights.push_back(span);
    }
    table.indent = bounds[0] - page_left_;
    table.top = tops.front();
    table.bottom = table.top;
    for (const float h : table.heights) table.bottom += h;
    items_.emplace_back(std::move(table));
  }

  // A block over several columns becomes one cell across them, the
  // columns it covers left out of the row.
  static void add_spanning_cell(LayoutTable& table, const Block& b, ColumnSpan spread,
                                const std::vector<float>& bounds) {
    const std::size_t first = spread.first;
    auto& spans = table.spans.back();
    spans[first] = spread.last - first + 1;
    for (std::size_t j = first + 1; j <= spread.last; ++j) spans[j] = 0;
    table.aligns.back()[first] = centred_over(b, bounds, spread) ? 1 : 0;
    table.rtl.back()[first] = frompdf::reads_right_to_left(b);
    table.shading.back()[first] = b.background;
    table.cells.back()[first] = block_runs(b);
  }

  // A line whose end letters disagree reads the way it is set: from the
  // left margin with its right end free, left to right (an English line
  // quoting Hebrew and Arabic), and the other way round; otherwise as most
  // of its letters read.
  bool line_reads_right_to_left(const Row& row) const {
    const auto ends = end_letters_right_to_left(row);
    if (ends && ends->first != ends->second) {
      const float left_margin = std::min(page_left_, page_width_ - page_right_);
      const float right_margin = std::max(page_right_, page_width_ - page_left_);
      const float slack = 0.02f * page_width_;
      const bool from_left = row.front()->x <= left_margin + slack;
      const bool to_right = row.back()->x + row.back()->w >= right_margin - slack;
      if (from_left != to_right) return to_right;
    }
    return reads_right_to_left(row);
  }

  Line make_line(const Row& row) const {
    Line line;
    line.rtl = line_reads_right_to_left(row);
    if (line.rtl) return make_right_to_left_line(row, std::move(line));
    std::size_t first = 0;
    if (marker_row(row)) {
      line.marker = true;
      line.marker_block = row[0];
      first = 1;
    } else {
      const std::string text = map_private_use_text(row[0]->text);
      std::size_t pos = 0;
      while (pos < text.size()) {
        const std::size_t start = pos;
        if (base::is_white_space(base::next_utf8(text, pos))) {
          const std::string token = text.substr(0, start);
          const std::string_view rest = base::trim_white_space(std::string_view(text).substr(pos));
          if (row[0]->size <= 1.25f * cr_ && list_marker(token) && !rest.empty() &&
              (base::utf8_char_count(token) == 1 || row.size() == 1)) {
            line.marker = true;
            line.text_marker = token;
          }
          break;
        }
      }
    }
    const Block& head = *row[first];
    line.x = head.x;
    line.top = head.y;
    line.size = head.size;
    line.right = row.back()->x + row.back()->w;
    line.width = line.right - line.x;
    for (std::size_t i = first; i < row.size(); ++i) {
      line.height = i == first ? row[i]->h : nan_skip_max(line.height, row[i]->h);
    }
    for (Span& run : line_runs(Row(row.begin() + static_cast<std::ptrdiff_t>(first), row.end()), false)) {
      push_run(line.runs, std::move(run));
    }
    if (line.text_marker) strip_marker(line.runs, line.text_marker->size());
    if (!line.marker) line.align = alignment(line);
    line.broken = ends_with_line_end_hyphen(*row.back());
    return line;
  }

  // The line read from the right; its geometry mirrored.
  Line make_right_to_left_line(const Row& row, Line line) const {
    const Block& head = *row.back();
    line.x = mirrored(head.x + head.w);
    line.top = head.y;
    line.size = head.size;
    line.right = mirrored(row.front()->x);
    line.width = line.right - line.x;
    for (std::size_t i = row.size(); i-- > 0;) {
      line.height = i + 1 == row.size() ? row[i]->h : nan_skip_max(line.height, row[i]->h);
    }
    for (Span& run : line_runs(row, true)) push_run(line.runs, std::move(run));
    line.align = alignment(line);
    return line;
  }

  // 1 centred, 2 at the group's far edge, else 0.
  int alignment(const Line& line) const {
    const float start = group_start(line.rtl), end = group_end(line.rtl);
    const float centre = (start + end) / 2;
    if (line.width < 0.85f * wg_ && std::fabs(line.x + line.width / 2 - centre) <= 0.035f * page_width_ &&
        line.x > start + 0.08f * wg_) {
      return 1;
    }
    if (line.x > start + 0.3f * wg_ && line.right >= end - 0.02f * page_width_) return 2;
    return 0;
  }

  // Takes `bytes` off the front of the runs, then leading white space.
  static void strip_marker(std::vector<Span>& runs, std::size_t bytes) {
    while (!runs.empty() && bytes > 0) {
      std::string& text = runs.front().text;
      if (text.size() <= bytes) {
        bytes -= text.size();
        runs.erase(runs.begin());
        continue;
      }
      std::size_t cut = bytes;
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
      text.erase(0, cut);
      bytes = 0;
    }
    if (!runs.empty()) {
      std::string& text = runs.front().text;
      const std::string_view trimmed = base::trim_white_space(text);
      const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
      text.erase(0, trimmed.empty() ? text.size() : lead);
    }
  }

  bool joins(const Line& line) const {
    if (!open_ || line.marker || line.rtl != open_->p.rtl) return false;
    const Building& b = *open_;
    const float size = line.size;
    if (!(size <= 1.25f * cr_) || !(b.p.size < 1.25f * cr_)) return false;
    if (!(std::fabs(b.p.size - size) <= 0.12f * size)) return false;
    if (!(line.top > b.last_top && line.top - b.last_top <= 1.7f * size)) return false;
    if (line.align != 0 || b.p.align != 0) return false;
    if (!(b.last_width >= 0.72f * std::min(std::max(group_end(line.rtl) - b.last_x, 1.0f), wg_))) return false;
    // A line set in after one that stopped short of the column's edge
    // starts a paragraph of its own.
    const bool short_before = b.last_x + b.last_width < b.group_right - full_slack();
    if (line.x > b.last_x + 0.5f * size && short_before) return false;
    if (std::fabs(line.x - b.last_x) <= 1.2f * size) return true;
    return b.lines == 1 && !b.p.label && line.x <= b.first_x + 0.5f * size && b.first_x - line.x <= 4 * size;
  }

  void add_line(const Row& row) {
    Line line = make_line(row);
    if (joins(line)) {
      Building& b = *open_;
      join_line(b.p.runs, std::move(line.runs), b.broken);
      b.broken = line.broken;
      if (std::fabs(b.last_x + b.last_width - b.group_right) <= 1.5f) ++b.full_lines;
      if (b.lines == 1) b.second_x = line.x;
      b.last_x = line.x;
      b.last_width = line.width;
      b.last_top = line.top;
      b.last_height = line.height;
      ++b.lines;
      return;
    }
    close();
    Building b;
    b.lines = 1;
    b.p.runs = std::move(line.runs);
    b.p.rtl = line.rtl;
    b.p.size = line.size;
    b.p.top = line.top;
    b.p.first_height = line.height;
    b.first_x = line.x;
    b.last_x = line.x;
    b.last_width = line.width;
    b.last_top = line.top;
    b.last_height = line.height;
    b.group_right = group_end(line.rtl);
    b.broken = line.broken;
    if (line.marker_block) {
      const Block& m = **line.marker_block;
      b.p.top = nan_skip_min(line.top, m.y);
      b.p.label = block_runs(m).front();
      b.p.indent = std::max(line.x - page_left_, 0.0f);
      b.p.hanging = std::max(line.x - m.x, 6.0f);
    } else if (line.text_marker) {
      Span label = block_runs(*row[0]).front();
      label.text = *line.text_marker;
      b.p.label = std::move(label);
      b.p.indent = std::max(line.x - page_left_, 0.0f) + 18;
      b.p.hanging = 18;
      b.last_x = line.x + 18;
    } else {
      b.p.align = line.align;
      b.p.indent = line.align == 0 ? std::max(line.x - page_left_, 0.0f) : 0;
      b.p.open_start = line.align == 0 && std::fabs(line.x - group_start(line.rtl)) <= 0.5f * line.size;
    }
    open_ = std::move(b);
  }

  void close() {
    if (!open_) return;
    Building& b = *open_;
    LayoutParagraph& p = b.p;
    if (p.align == 0 && b.lines >= 3 && b.full_lines + 1 >= b.lines) p.align = 3;
    // A paragraph whose first line alone starts further in keeps its other
    // lines at their own edge: indented whole, they would lose that width.
    if (!p.label && (p.align == 0 || p.align == 3) && b.lines >= 2 && b.first_x - b.second_x > 0.5f * p.size) {
      p.indent = std::max(b.second_x - page_left_, 0.0f);
      p.first_line = b.first_x - std::max(b.second_x, page_left_);
    }
    if (b.lines >= 2) {
      p.pitch = (b.last_top - p.top) / static_cast<float>(b.lines - 1);
      if (0.9f * p.size <= p.pitch && p.pitch <= 4 * p.size) {
        p.exact = true;
        const std::string family = p.runs.empty() ? std::string() : p.runs.front().family;
        p.line_factor =
            std::min(3.0f, std::max(0.75f, p.pitch / (std::max(p.size, 1.0f) * family_line_factor(family))));
      }
    }
    p.bottom = b.last_top + b.last_height;
    // A last line as wide as its column may go on in the next one, where
    // other lines show that width to be the column's; in text set ragged,
    // a line that ends with a word broken by a hyphen goes on whatever its
    // width.
    const float last_right = b.last_x + b.last_width;
    p.open_end = !p.rtl && (p.align == 0 || p.align == 3) && b.last_width > 0.5f * wg_ &&
                 ((full_rows_ >= 2 && last_right >= b.group_right - full_slack()) || b.broken);
    p.ragged_end = !p.open_end && !p.rtl && p.align == 0 && full_rows_ >= 2 && last_right >= b.group_right - 0.2f * wg_;
    p.broken_end = b.broken;
    items_.emplace_back(std::move(p));
    open_.reset();
  }

  const std::vector<const Block*>& blocks_;
  float page_width_, page_left_, page_right_;
  bool tables_ = true;
  // How far short of the group's right edge a line still fills it.
  float full_slack() const { return std::max(1.5f, 0.02f * wg_); }

  float cr_ = 11, at_ = 0, ay_ = 0, wg_ = 50;
  std::size_t full_rows_ = 0;  // rows that reach the group's right edge
  std::optional<Building> open_;
  std::vector<LayoutItem> items_;
};

}  // namespace

namespace {

bool starts_lower_case(const std::vector<Span>& runs) {
  if (runs.empty() || runs.front().text.empty()) return false;
  const std::string& text = runs.front().text;
  std::size_t pos = 0;
  const char32_t c = base::next_utf8(text, pos);
  return base::lower_case_first(c) == c && base::upper_case(text.substr(0, pos)) != text.substr(0, pos);
}

bool ends_with_hyphen(const std::vector<Span>& runs) {
  return !runs.empty() && !runs.back().text.empty() && runs.back().text.back() == '-';
}

// How a line goes on from the runs before it: inside the word broken at
// their end, its hyphen dropped or kept, or as a word of its own.
enum class Join : std::uint8_t { word, compound, space };

Join join_of(const std::vector<Span>& runs, const std::vector<Span>& line, bool broken) {
  if (!ends_with_hyphen(runs) || line.empty() || line.front().text.empty()) return Join::space;
  if (starts_lower_case(line)) return Join::word;
  return broken ? Join::compound : Join::space;
}

void append_runs(std::vector<Span>& runs, std::vector<Span> line) {
  for (Span& run : line) push_run(runs, std::move(run));
}

}  // namespace

void join_line(std::vector<Span>& runs, std::vector<Span> line, bool broken) {
  if (line.empty()) return;
  const Join join = join_of(runs, line, broken);
  if (join == Join::word) runs.back().text.pop_back();
  if (join == Join::space) push_text(runs, line.front(), " ");
  append_runs(runs, std::move(line));
}

bool carries_on(const LayoutParagraph& last, const LayoutParagraph& next) {
  if (!(last.open_end || (last.ragged_end && starts_lower_case(next.runs)))) return false;
  if (!next.open_start || last.label || next.label || last.rtl != next.rtl) return false;
  if (!(std::fabs(last.size - next.size) <= 0.12f * next.size)) return false;
  // A sentence ended where the column did, and a new one starts the next:
  // most likely a paragraph of its own in a style that indents none.
  std::string tail;
  for (auto it = last.runs.rbegin(); it != last.runs.rend() && tail.empty(); ++it) {
    tail = std::string(base::trim_white_space(it->text));
  }
  const bool ended = !tail.empty() && std::string_view(".!?:").find(tail.back()) != std::string_view::npos;
  return !ended || starts_lower_case(next.runs);
}

void carry_on(LayoutParagraph& last, LayoutParagraph next, bool page_break) {
  if (page_break && !last.runs.empty()) {
    const Join join = join_of(last.runs, next.runs, last.broken_end);
    std::string& text = last.runs.back().text;
    if (join == Join::word) text.pop_back();
    // The page turns before the broken word, which is read whole on it.
    std::size_t cut = text.size();
    if (join != Join::space) {
      const std::size_t space = text.find_last_of(" \t");
      cut = space == std::string::npos ? 0 : space + 1;
    }
    std::string turn(1, '\f');
    turn.append(text, cut);
    text.resize(cut);
    if (join == Join::space) push_text(last.runs, last.runs.back(), " ");
    push_text(last.runs, last.runs.back(), std::move(turn));
    append_runs(last.runs, std::move(next.runs));
  } else {
    join_line(last.runs, std::move(next.runs), last.broken_end);
  }
  if (next.align == 3) last.align = 3;
  last.bottom = next.bottom;
  last.open_end = next.open_end;
  last.broken_end = next.broken_end;
  last.ragged_end = next.ragged_end;
}

float item_top(const LayoutItem& item) {
  return std::visit([](const auto& i) { return i.top; }, item);
}
float item_bottom(const LayoutItem& item) {
  return std::visit([](const auto& i) { return i.bottom; }, item);
}

namespace {

// The text's left and right edges; margins of their own on an empty page.
void set_text_extent(const std::vector<Block>& blocks, float page_width, PageLayout& layout) {
  if (blocks.empty()) {
    layout.left = kEmptyMargin;
    layout.right = page_width - kEmptyMargin;
    return;
  }
  layout.left = std::numeric_limits<float>::infinity();
  layout.right = -std::numeric_limits<float>::infinity();
  for (const Block& b : blocks) {
    layout.left = nan_skip_min(layout.left, b.x);
    layout.right = nan_skip_max(layout.right, b.x + b.w);
  }
}

// Blocks laid out together, and the left edge their indents count from:
// the page's text, or the right column's own where the page has two.
struct BlockGroup {
  std::vector<const Block*> blocks;
  float left = 0;
  bool narrow = false;  // a column of three or more
};
using BlockGroups = std::vector<BlockGroup>;

// The notes set at the foot of one column (blocks in reading order) below
// the end of the other: smaller text after a gap, or any text after a gap
// of several lines. They are taken out of `column`; a column that merely
// runs longer than the other keeps its lines.
std::vector<const Block*> notes_below(std::vector<const Block*>& column, const std::vector<const Block*>& other) {
  if (column.empty() || other.empty()) return {};
  float other_end = -std::numeric_limits<float>::infinity();
  for (const Block* b : other) other_end = nan_skip_max(other_end, b->y + b->h);
  std::size_t first = column.size();
  while (first > 0 && column[first - 1]->y >= other_end) --first;
  if (first == 0 || first == column.size()) return {};
  std::vector<float> heights, sizes;
  float body_end = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < first; ++i) {
    heights.push_back(column[i]->h);
    sizes.push_back(column[i]->size);
    body_end = nan_skip_max(body_end, column[i]->y + column[i]->h);
  }
  const float line = median_of(heights, 12);
  const float size = median_of(sizes, 10);
  // The largest text from each block on.
  std::vector<float> largest(column.size() + 1, 0);
  for (std::size_t i = column.size(); i-- > first;) largest[i] = nan_skip_max(largest[i + 1], column[i]->size);
  for (std::size_t k = first; k < column.size(); ++k) {
    const float gap = column[k]->y - body_end;
    const bool smaller = largest[k] < 0.92f * size;
    if ((smaller && gap >= 0.3f * line) || gap >= 3 * line) {
      std::vector<const Block*> notes(column.begin() + static_cast<std::ptrdiff_t>(k), column.end());
      column.resize(k);
      return notes;
    }
    body_end = nan_skip_max(body_end, column[k]->y + column[k]->h);
  }
  return {};
}

// Gutters between three or more columns set side by side (a newsletter, a
// glossary): every empty stretch, an em wide at least, that the lines of
// narrow columns leave across the text, where the columns between them are
// about as wide as each other. The columns' edges, left to right, or none.
std::vector<float> narrow_column_splits(const std::vector<Block>& blocks, float left, float right) {
  const float wc = right - left;
  if (blocks.size() < 2 * kMinColumnBlocks || !std::isfinite(wc) || wc < 300 || wc > 20000) return {};
  const auto bins = static_cast<std::size_t>(std::ceil(wc / 2));
  std::vector<std::uint32_t> counters(bins + 1, 0);
  std::uint32_t lines = 0;
  for (const Block& b : blocks) {
    if (!(b.w >= 0.1f * wc && b.w < 0.45f * wc)) continue;
    ++lines;
    count_line(counters, left, b);
  }
  const std::uint32_t strays = std::max<std::uint32_t>(1, lines / 20);
  const auto lo = static_cast<std::size_t>(std::floor(0.1f * wc / 2));
  const auto hi = std::min(static_cast<std::size_t>(std::floor(0.9f * wc / 2)), bins);
  std::vector<float> splits;
  std::optional<std::size_t> open;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (counters[i] <= strays) {
      if (!open) open = i;
      continue;
    }
    // Three bins: 8 points between the text, as for two columns.
    if (open && *open > lo && i - *open >= 3) splits.push_back(left + static_cast<float>(*open + i));
    open.reset();
  }
  constexpr std::size_t kMaxColumns = 8;
  if (splits.size() < 2 || splits.size() + 1 > kMaxColumns) return {};
  const float mean = wc / static_cast<float>(splits.size() + 1);
  for (std::size_t c = 0; c <= splits.size(); ++c) {
    const float from = c == 0 ? left : splits[c - 1], to = c == splits.size() ? right : splits[c];
    if (!(to - from >= 0.6f * mean && to - from <= 1.5f * mean)) return {};
  }
  return splits;
}

// The blocks in reading order, in groups laid out one after another: all of
// them, or on a page of full columns, each column band by band between the
// blocks that cross a gutter.
BlockGroups reading_groups(const std::vector<Block>& blocks, float left, float right) {
  BlockGroups groups;
  std::vector<float> splits;
  if (const auto split = column_split(blocks, left, right)) splits.push_back(*split);
  // Which side of the gutters a block lies on, or none when it crosses one.
  const auto side_of = [&](const Block& b) -> std::optional<std::size_t> {
    std::size_t side = 0;
    while (side < splits.size() && b.x >= splits[side]) ++side;
    if (side < splits.size() && splits[side] < b.x + b.w) return std::nullopt;
    return side;
  };
  const auto column_width = [&](std::size_t side) {
    return (side < splits.size() ? splits[side] : right) - (side == 0 ? left : splits[side - 1]);
  };
  std::vector<std::vector<std::size_t>> sides;
  std::vector<std::size_t> crossing, before, after;
  // Five lines at least in each column that fill most of it (a justified
  // line may come in pieces, a paragraph's last line short).
  const auto columns_full = [&] {
    sides.assign(splits.size() + 1, {});
    crossing.clear(), before.clear(), after.clear();
    const bool narrow = splits.size() >= 2;
    const auto column_line = [&](const Block& b) {
      return narrow ? b.w >= 0.5f * (right - left) / static_cast<float>(splits.size() + 1)
                    : is_column_line(b, right - left);
    };
    // The columns run from where all have begun to where all have ended:
    // what lies wholly above or below is read on its own, a title or a
    // table there kept whole.
    constexpr float kFar = std::numeric_limits<float>::infinity();
    std::vector<float> starts(sides.size(), kFar), ends(sides.size(), -kFar);
    for (const Block& b : blocks) {
      const auto side = side_of(b);
      if (!side || !column_line(b)) continue;
      starts[*side] = std::min(starts[*side], b.y);
      ends[*side] = std::max(ends[*side], b.y + b.h);
    }
    const float top = *std::max_element(starts.begin(), starts.end());
    const float bottom = *std::max_element(ends.begin(), ends.end());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Block& b = blocks[i];
      if (b.y + b.h <= top) {
        before.push_back(i);
      } else if (b.y >= bottom) {
        after.push_back(i);
      } else if (const auto side = side_of(b)) {
        sides[*side].push_back(i);
      } else {
        crossing.push_back(i);
      }
    }
    for (std::size_t side = 0; side < sides.size(); ++side) {
      const float width = column_width(side);
      const auto full = static_cast<std::size_t>(std::count_if(
          sides[side].begin(), sides[side].end(), [&](std::size_t i) { return blocks[i].w >= 0.55f * width; }));
      if (full < 5) return false;
      if (!narrow) continue;
      // Narrow columns of running text are mostly full lines (a justified
      // line's stretched spaces may part it), unlike a table's columns of
      // short cells.
      std::vector<ColumnRange> lines;  // by row: its extent
      std::vector<float> tops;
      for (const std::size_t i : sides[side]) {
        const Block& b = blocks[i];
        std::size_t k = 0;
        while (k < tops.size() && !(std::fabs(tops[k] - b.y) < 0.35f * std::max(b.size, 1.0f))) ++k;
        if (k == tops.size()) {
          tops.push_back(b.y);
          lines.push_back({b.x, b.x + b.w});
        } else {
          lines[k] = {std::min(lines[k].start, b.x), std::max(lines[k].end, b.x + b.w)};
        }
      }
      const auto full_lines = std::count_if(lines.begin(), lines.end(),
                                            [&](const ColumnRange& l) { return l.end - l.start >= 0.55f * width; });
      if (2 * static_cast<std::size_t>(full_lines) < lines.size()) return false;
    }
    return true;
  };
  bool columns = !splits.empty() && columns_full();
  if (!columns) {
    splits = narrow_column_splits(blocks, left, right);
    columns = !splits.empty() && columns_full();
  }
  if (!columns) {
    std::vector<const Block*> all;
    all.reserve(blocks.size());
    for (const Block& b : blocks) all.push_back(&b);
    groups.push_back({std::move(all), left});
    return groups;
  }
  sort_by_position(crossing, blocks);
  const auto whole = [&](std::vector<std::size_t> side) {
    sort_by_position(side, blocks);
    std::vector<const Block*> group;
    group.reserve(side.size());
    for (const std::size_t i : side) group.push_back(&blocks[i]);
    return group;
  };
  if (!before.empty()) groups.push_back({whole(before), left});
  // Each column's indents count from its own left edge.
  std::vector<float> edges(sides.size(), left);
  for (std::size_t side = 1; side < sides.size(); ++side) {
    edges[side] = right;
    for (const std::size_t i : sides[side]) edges[side] = nan_skip_min(edges[side], blocks[i].x);
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const auto band_of = [&](const std::vector<std::size_t>& side, float from, float to) {
    std::vector<std::size_t> in;
    for (const std::size_t i : side) {
      if (blocks[i].y >= from && blocks[i].y < to) in.push_back(i);
    }
    sort_by_position(in, blocks);
    std::vector<const Block*> group;
    group.reserve(in.size());
    for (const std::size_t i : in) group.push_back(&blocks[i]);
    return group;
  };
  for (std::size_t c = 0; c <= crossing.size(); ++c) {
    const float from = c == 0 ? -kInf : blocks[crossing[c - 1]].y;
    const float to = c == crossing.size() ? kInf : blocks[crossing[c]].y;
    std::vector<std::vector<const Block*>> band;
    band.reserve(sides.size());
    for (const auto& side : sides) band.push_back(band_of(side, from, to));
    std::vector<const Block*> notes;
    for (std::size_t side = 0; side < band.size(); ++side) {
      std::vector<const Block*> others;
      for (std::size_t k = 0; k < band.size(); ++k) {
        if (k != side) others.insert(others.end(), band[k].begin(), band[k].end());
      }
      auto found = notes_below(band[side], others);
      notes.insert(notes.end(), found.begin(), found.end());
    }
    for (std::size_t side = 0; side < band.size(); ++side) {
      if (!band[side].empty()) groups.push_back({std::move(band[side]), edges[side], sides.size() >= 3});
    }
    if (!notes.empty()) groups.push_back({std::move(notes), left});
    if (c < crossing.size()) groups.push_back({{&blocks[crossing[c]]}, left});
  }
  if (!after.empty()) groups.push_back({whole(after), left});
  return groups;
}

// Items in order from the top; pictures that overlap the pictures just
// before them vertically join them on one row, left to right.
void append_items(std::vector<LayoutItem>& items, const std::vector<pdf::ConvImage>& images, PageLayout& layout) {
  sort_by_key(items, [](const LayoutItem& item) { return item_top(item); });
  for (auto& item : items) {
    auto* pictures = std::get_if<LayoutImages>(&item);
    auto* previous = layout.items.empty() ? nullptr : std::get_if<LayoutImages>(&layout.items.back());
    if (pictures != nullptr && previous != nullptr && pictures->top < previous->bottom - 2 &&
        pictures->bottom > previous->top + 2) {
      previous->images.insert(previous->images.end(), pictures->images.begin(), pictures->images.end());
      sort_by_key(previous->images, [&](std::size_t i) { return images[i].x; });
      previous->top = std::min(previous->top, pictures->top);
      previous->bottom = std::max(previous->bottom, pictures->bottom);
      continue;
    }
    layout.items.push_back(std::move(item));
  }
}

}  // namespace

PageLayout docx_layout(const std::vector<Block>& blocks, const std::vector<pdf::ConvImage>& images, float page_width) {
  PageLayout layout;
  set_text_extent(blocks, page_width, layout);
  const BlockGroups groups = reading_groups(blocks, layout.left, layout.right);
  // A picture goes with the first group whose text reaches down to it.
  std::vector<bool> placed(images.size(), false);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<LayoutItem> items =
        GroupLayout(groups[g].blocks, page_width, groups[g].left, layout.right, !groups[g].narrow).run();
    const bool last = g + 1 == groups.size();
    float bottom = -std::numeric_limits<float>::infinity();
    for (const Block* b : groups[g].blocks) bottom = nan_skip_max(bottom, b->y + b->h);
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (placed[i]) continue;
      if (last || images[i].y <= bottom) {
        placed[i] = true;
        items.emplace_back(LayoutImages{{i}, images[i].y, images[i].y + images[i].h});
      }
    }
    const std::size_t first = layout.items.size();
    append_items(items, images, layout);
    // A paragraph the column before left open goes on at the top of this one.
    if (first > 0 && first < layout.items.size()) {
      auto* before = std::get_if<LayoutParagraph>(&layout.items[first - 1]);
      auto* next = std::get_if<LayoutParagraph>(&layout.items[first]);
      if (before != nullptr && next != nullptr && carries_on(*before, *next)) {
        carry_on(*before, std::move(*next), false);
        layout.items.erase(layout.items.begin() + static_cast<std::ptrdiff_t>(first));
      }
    }
  }
  return layout;
}

}  // namespace kavro::convert::frompdf
