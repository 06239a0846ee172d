// Section blocks onto pages and columns, and blocks in a fixed box.
#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/flow/layout.h"
#include "convert/flow/painters.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

// Limits how many rows joined by vertical merges are placed as one group.
constexpr std::size_t kMaxRowGroup = 40;
// The deepest nesting at which a row group taller than the page is still flowed cell by cell;
// deeper down it is drawn as one piece.
constexpr std::size_t kMaxCellFlowDepth = 3;
constexpr int kFloatBandTries = 8;

// The room for text in the current column, worked out from the state. It is a snapshot: take it
// again after advance() or reserve_footnotes(), which can change the column, the page or the room
// for notes.
struct Geometry {
  float column_x = 0;
  float flow_width = 0;
  float body_bottom = 0;
  float body_height = 0;
};

// The full column width, before any insets. A 612 wide page with margins of 72 leaves 468; two
// columns 36 apart get (468 - 36) / 2 = 216 each. The lower bounds keep the width positive when
// margins or column gaps eat up the page.
float column_width_of(const LayoutState& state) {
  const PageGeometry& page = state.page;
  const float text_width = std::max(page.width - page.left - page.right, 72.0f);
  const auto n = static_cast<float>(state.columns);
  return state.columns >= 2 ? std::max((text_width - (n - 1) * state.column_space) / n, 40.0f) : text_width;
}

Geometry geometry(const LayoutState& state) {
  const PageGeometry& page = state.page;
  const float column_width = column_width_of(state);
  Geometry g;
  g.column_x =
      page.left + static_cast<float>(state.column_index) * (column_width + state.column_space) + state.left_inset;
  g.flow_width = std::max(column_width - state.left_inset - state.right_inset, 20.0f);
  // The body ends above the bottom margin or the footer, whichever reaches higher, and the
  // footnotes stack on top of that.
  g.body_bottom = std::max(page.bottom, state.footer_reserve) + state.footnote_room;
  g.body_height = page.height - page.top - g.body_bottom;
  return g;
}

// y grows upwards, so placing content lowers state.y. The 0.01 absorbs rounding, letting content
// that exactly fills the column stay.
bool fits(const LayoutState& state, float height) { return state.y - height >= geometry(state).body_bottom - 0.01f; }
// Within one point of the top still counts as empty. This test drops the space above a paragraph
// and keeps advance() from leaving an unused column.
bool column_empty(const LayoutState& state) { return state.y >= state.column_top - 1; }

const TextRun& first_run(const ParagraphBlock& paragraph) {
  return paragraph.runs.empty() ? paragraph.mark_run : paragraph.runs.front();
}

// An estimate made before line breaking: it takes the first run alone, or the paragraph mark when
// there are no runs.
float natural_first_height(const ParagraphBlock& paragraph) {
  const TextRun& run = first_run(paragraph);
  return line_factor(run) * run.size;
}

// The exact comparison works because the marker is this very literal. read_spacing cannot produce
// it, as it clamps exact heights to 1 point or more.
bool is_spacer(const ParagraphBlock& paragraph) {
  return paragraph.runs.empty() && paragraph.line_rule == 1 && paragraph.line_value == 0.01f;
}

// The stroke is centred on y, so callers pass the border's edge moved in by half its width.
void append_border(LayoutState& state, const Border& border, float x1, float x2, float y) {
  if (state.measure_only) return;
  state.content += shortest_number(border.color.r) + ' ' + shortest_number(border.color.g) + ' ' +
                   shortest_number(border.color.b) + " RG " + shortest_number(border.width) + " w " +
                   fixed_decimals(x1, 2) + ' ' + fixed_decimals(y, 2) + " m " + fixed_decimals(x2, 2) + ' ' +
                   fixed_decimals(y, 2) + " l S\n";
}

// Runs a stream of blocks down the columns and pages of one section. Position, insets, exclusions
// and note room live in the shared LayoutState and not here, so flow_cells can start a nested
// Placer on the same state and carry on where that one stopped. The state and section are held by
// reference and must outlive it.
class Placer {
 public:
  Placer(LayoutState& state, const FlowSection& section, bool even_and_odd, std::size_t depth)
      : state_(state), section_(section), even_and_odd_(even_and_odd), depth_(depth) {}

  LayoutStatus place(BlockStream& blocks) {
    const FlowBlock* next = blocks.next();
    while (next != nullptr) {
      const FlowBlock& block = *next;
      // The following block is fetched before this one is placed, for keep-with-next and float
      // anchoring. A BlockStream must therefore keep a returned block valid through one further
      // next() call.
      next = blocks.next();
      LayoutStatus status;
      const auto& value = block.value;
      // Pictures and floating objects book their footnotes here; paragraphs and tables do so
      // themselves, once they know which page their content lands on.
      if (std::holds_alternative<ImageBlock>(value) || std::holds_alternative<FloatingObject>(value)) {
        std::vector<std::size_t> notes;
        collect_footnotes(block, notes);
        reserve_footnotes(state_, notes, 0);
      }
      if (const auto* paragraph = std::get_if<ParagraphBlock>(&value)) {
        status = place_paragraph(*paragraph, next);
      } else if (const auto* table = std::get_if<TableBlock>(&value)) {
        status = place_table(*table);
      } else if (const auto* image = std::get_if<ImageBlock>(&value)) {
        status = place_picture(image->width, image->height, image->alignment,
                               [&](float x, float y, float, float, float scale) {
                                 draw_floating_object(state_, image->items, x, y, scale, 0);
                               });
      } else if (const auto* chart = std::get_if<ChartBlock>(&value)) {
        // The callback gets the top edge, while draw_chart wants the lower-left corner, hence y -
        // h.
        status = place_picture(
            chart->width, chart->height, chart->alignment, [&](float x, float y, float w, float h, float) {
              if (chart->chart && !state_.measure_only) {
                draw_chart(state_.content, state_.output.font_subsets(), *chart->chart, x, y - h, w, h);
              }
            });
      } else if (const auto* floating = std::get_if<FloatingObject>(&value)) {
        place_floating(*floating, next);
      } else if (std::holds_alternative<PageBreak>(value)) {
        // A break at the top of the first column does nothing. In a later column it starts a page
        // even if that column is empty.
        if (!(column_empty(state_) && state_.column_index == 0))
          status = start_new_page(state_, section_, even_and_odd_);
      } else if (std::holds_alternative<ColumnBreak>(value)) {
        if (!column_empty(state_)) status = advance();
      }
      if (!status) return status;
    }
    return {};
  }

 private:
  // Moves to the next column, or to a new page after the last one. Success does not mean that
  // anything moved: an empty column is normally kept, so content too tall for any column is placed
  // there instead of asking for page after page.
  LayoutStatus advance() {
    // A page whose foot a note going on from the page before fills is left
    // to the note, however empty its column.
    if (column_empty(state_) && !state_.page_continues_notes) return {};
    if (state_.column_index + 1 < state_.columns) {
      // y is about to restart at the top, so the lowest point reached across the columns is saved
      // first.
      state_.lowest_y = std::min(state_.lowest_y, state_.y);
      ++state_.column_index;
      state_.y = state_.column_top;
      return {};
    }
    return start_new_page(state_, section_, even_and_odd_);
  }

  // Estimates how much of the following block must share the column with a keep-with-next
  // paragraph: one line of a paragraph, 20 for a table, at most 300 of a picture or chart, and
  // nothing for breaks, floating objects or the end.
  float look_ahead(const FlowBlock* next) const {
    if (next == nullptr) return 0;
    if (const auto* paragraph = std::get_if<ParagraphBlock>(&next->value)) {
      return paragraph->space_before + line_height_under_rule(*paragraph, natural_first_height(*paragraph));
    }
    if (std::holds_alternative<TableBlock>(next->value)) return 20;
    if (const auto* image = std::get_if<ImageBlock>(&next->value)) return std::min(image->height, 300.0f);
    if (const auto* chart = std::get_if<ChartBlock>(&next->value)) return std::min(chart->height, 300.0f);
    return 0;
  }

  // Finds a start clear of the floats, breaks all lines once for that place, decides whether the
  // paragraph should move as a whole, then places line by line so that a long one can run across
  // pages.
  LayoutStatus place_paragraph(const ParagraphBlock& paragraph, const FlowBlock* next) {
    if (is_spacer(paragraph)) {
      // The space above vanishes at the top of a column, as for text paragraphs, but the space
      // below is taken even there.
      if (!column_empty(state_)) state_.y -= paragraph.space_before;
      state_.y -= paragraph.space_after;
      return {};
    }
    Geometry g = geometry(state_);
    const float natural = natural_first_height(paragraph);
    // At least 1, so the band tested against the floats has some height.
    const float pitch = std::max(line_height_under_rule(paragraph, natural), 1.0f);
    float left_x = g.column_x + std::max(paragraph.left_indent, 0.0f);
    float right_x = g.column_x + g.flow_width - paragraph.right_indent;
    float band_top = state_.y;
    if (!state_.exclusions.empty()) {
      // While the floats leave no free segment for the first line, y drops to the lowest bottom
      // among those in the way. With the band at 700 to 686 and a full-width float from 710 to
      // 600, y becomes 600 and the next try clears it. Each try must lower y, or the search ends.
      for (int attempt = 0; attempt < kFloatBandTries; ++attempt) {
        band_top = column_empty(state_) ? state_.y : state_.y - paragraph.space_before;
        if (free_line_segments(state_.exclusions, left_x, right_x, band_top, band_top - pitch)) break;
        const float lowest = lowest_overlapping(band_top, band_top - pitch);
        if (!std::isfinite(lowest) || lowest >= state_.y) break;
        state_.y = lowest;
      }
    }
    std::optional<FloatContext> floats;
    // Without exclusions the breaker gets a null context and uses the plain flow width.
    if (!state_.exclusions.empty()) {
      floats = FloatContext{band_top, pitch, left_x, right_x, state_.exclusions};
    }
    const std::vector<LaidOutLine> lines =
        break_paragraph_lines(paragraph, floats ? &*floats : nullptr, g.flow_width, state_.default_tab);
    float height = paragraph.space_before + paragraph.space_after;
    for (const LaidOutLine& line : lines) height += line_height_under_rule(paragraph, line.height);
    if (paragraph.top_border.present) height += paragraph.top_border.width + paragraph.top_border.space;
    if (paragraph.bottom_border.present) height += paragraph.bottom_border.width + paragraph.bottom_border.space;
    const float ahead = look_ahead(next);
    std::vector<std::size_t> notes;
    // Paragraphs under four lines are kept whole, so their notes are counted together here; longer
    // ones count notes line by line below.
    if (lines.size() < 4) {
      for (const LaidOutLine& line : lines) collect_footnotes(paragraph, line, notes);
    }
    const float notes_room = notes.empty() ? 0 : footnote_room_needed(state_, notes, height);
    // Keeping with the next block is given up once both would need half the body. In a body of
    // 700, a heading of 30 with 20 ahead moves on when 50 does not fit, while 340 with 20 ahead is
    // treated like an ordinary paragraph.
    if (paragraph.keep_with_next && height + ahead < g.body_height * 0.5f) {
      if (!fits(state_, height + ahead + notes_room)) {
        if (auto status = advance(); !status) return status;
      }
    } else if (lines.size() < 4) {
      // The space below is left out of the test: it may hang past the foot of the column without
      // pushing the text on.
      if (!fits(state_, height - paragraph.space_after + notes_room)) {
        if (auto status = advance(); !status) return status;
      }
    }
    // The paragraph may have moved, so the geometry is taken anew, and the space above is dropped
    // if it now opens a column.
    g = geometry(state_);
    if (!column_empty(state_)) state_.y -= paragraph.space_before;
    // Kept for floating objects without wrapping, which place_floating anchors to the top of the
    // latest paragraph.
    state_.paragraph_top = state_.y;
    if (paragraph.top_border.present) {
      const Border& border = paragraph.top_border;
      append_border(state_, border, g.column_x + paragraph.left_indent,
                    g.column_x + g.flow_width - paragraph.right_indent, state_.y - border.width * 0.5f);
      state_.y -= border.width + border.space;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const float h = line_height_under_rule(paragraph, lines[i].height);
      // A segment width of 0 marks a line set to the full text width. If floats leave no free
      // segment at its height, it drops below them.
      if (!state_.exclusions.empty() && lines[i].segment_width == 0 &&
          !free_line_segments(state_.exclusions, left_x, right_x, state_.y, state_.y - h)) {
        const float lowest = lowest_overlapping(state_.y, state_.y - h);
        if (std::isfinite(lowest) && lowest < state_.y) state_.y = lowest;
      }
      // A line goes to the page that has room for it and for its footnotes.
      notes.clear();
      collect_footnotes(paragraph, lines[i], notes);
      if (!fits(state_, h + (notes.empty() ? 0 : footnote_room_needed(state_, notes, h)))) {
        if (auto status = advance(); !status) return status;
      }
      // Booked after any move, so the notes count against the page the line is on. The geometry is
      // then read again for the column that line is drawn in.
      reserve_footnotes(state_, notes, h);
      g = geometry(state_);
      // One line per call, so i == 0 is what limits the numbering label to the first line. The
      // returned height is right even while measuring.
      state_.y -= draw_paragraph_lines(state_, paragraph, std::span<const LaidOutLine>(&lines[i], 1), i == 0,
                                       g.column_x, state_.y, g.flow_width);
    }
    if (paragraph.bottom_border.present) {
      const Border& border = paragraph.bottom_border;
      state_.y -= border.space;
      append_border(state_, border, g.column_x + paragraph.left_indent,
                    g.column_x + g.flow_width - paragraph.right_indent, state_.y - border.width * 0.5f);
      state_.y -= border.width;
    }
    state_.y -= paragraph.space_after;
    return {};
  }

  // Infinity means that nothing overlaps, which callers test with isfinite. The 0.01 margin keeps
  // a float that merely touches the band from counting, so moving y to a float's bottom clears it.
  float lowest_overlapping(float band_top, float band_bottom) const {
    float lowest = std::numeric_limits<float>::infinity();
    for (const ExclusionRect& rect : state_.exclusions) {
      if (rect.top > band_bottom + 0.01f && rect.bottom < band_top - 0.01f) lowest = std::min(lowest, rect.bottom);
    }
    return lowest;
  }

  // Places rows in groups tied together by vertical merges. A group that does not fit moves on
  // whole, with the header rows repeated above it; one taller than the body is flowed cell by
  // cell.
  LayoutStatus place_table(const TableBlock& table) {
    Geometry g = geometry(state_);
    const TableGeometry tg = table_geometry(state_, table, g.flow_width);
    const std::size_t rows = std::min(table.rows.size(), tg.row_heights.size());
    // Counts the unbroken run of header rows at the top; a header row after an ordinary one is not
    // repeated.
    std::size_t header_rows = 0;
    float header_height = 0;
    while (header_rows < rows && table.rows[header_rows].header) header_height += tg.row_heights[header_rows++];
    std::size_t row = 0;
    while (row < rows) {
      std::size_t end = row + 1;
      // end can grow while the loop runs, so chained merges join one group: if row 0 merges
      // through row 2, and row 2 starts a merge through row 4, end goes from 1 to 3 to 5.
      for (std::size_t r = row; r < end && r < rows; ++r) {
        for (std::size_t c = 0; c < table.rows[r].cells.size(); ++c) {
          if (table.rows[r].cells[c].vertical_merge != 1) continue;
          end = std::max(end, merge_end(table, r, c));
        }
        if (end - row >= kMaxRowGroup) break;
      }
      // A longer chain is cut at the limit, and the rest starts the next group.
      end = std::min({end, rows, row + kMaxRowGroup});
      float group = 0;
      for (std::size_t r = row; r < end; ++r) group += tg.row_heights[r];
      if (depth_ <= kMaxCellFlowDepth && group > g.body_height) {
        if (auto status = flow_cells(table, tg, row, end); !status) return status;
      } else {
        std::vector<std::size_t> notes;
        for (std::size_t r = row; r < end; ++r) {
          for (const TableCell& cell : table.rows[r].cells) {
            for (const FlowBlock& block : cell.blocks) collect_footnotes(block, notes);
          }
        }
        if (!fits(state_, group + (notes.empty() ? 0 : footnote_room_needed(state_, notes, group)))) {
          const std::size_t page_before = state_.finished.size();
          const std::uint64_t column_before = state_.column_index;
          if (auto status = advance(); !status) return status;
          // advance() can succeed without moving. Comparing the finished pages and the column
          // tells the cases apart, so the header is not repeated in the column that already holds
          // it.
          const bool moved = state_.finished.size() != page_before || state_.column_index != column_before;
          g = geometry(state_);
          // The group must lie past the header rows; otherwise the header would be drawn above its
          // own rows.
          if (moved && row != 0 && header_rows > 0 && row >= header_rows) {
            draw_table_rows(state_, table, tg, 0, header_rows, g.column_x + tg.x_offset, state_.y);
            state_.y -= header_height;
          }
        }
        reserve_footnotes(state_, notes, group);
        g = geometry(state_);
        draw_table_rows(state_, table, tg, row, end, g.column_x + tg.x_offset, state_.y);
        state_.y -= group;
      }
      row = end;
    }
    return {};
  }

  // Returns the row after the last one a merge covers. Rows are matched by grid column and not by
  // cell index: after a cell spanning 2, the second cell starts at column 2, which is the third
  // cell of a row of single spans. A row with no cell starting there ends the merge.
  static std::size_t merge_end(const TableBlock& table, std::size_t row, std::size_t cell) {
    // The grid column where the cell starts, then the rows that continue it.
    std::uint64_t column = 0;
    for (std::size_t c = 0; c < cell; ++c) column += table.rows[row].cells[c].grid_span;
    std::size_t end = row + 1;
    while (end < table.rows.size()) {
      std::uint64_t at = 0;
      bool continues = false;
      for (const TableCell& other : table.rows[end].cells) {
        if (at == column) {
          continues = other.vertical_merge == 2;
          break;
        }
        at += other.grid_span;
      }
      if (!continues) break;
      ++end;
    }
    return end;
  }

  // Lays the cells of oversized rows one after another down the page, each narrowed to its own
  // columns by the insets, so that their content can break across pages.
  LayoutStatus flow_cells(const TableBlock& table, const TableGeometry& tg, std::size_t first, std::size_t end) {
    const float saved_left = state_.left_inset;
    const float saved_right = state_.right_inset;
    const float column_width = column_width_of(state_);
    LayoutStatus status;
    for (std::size_t r = first; r < end && status; ++r) {
      std::uint64_t column = 0;
      for (const TableCell& cell : table.rows[r].cells) {
        const std::uint64_t span_end = column + cell.grid_span;
        // Empty cells and cells continuing a merge place nothing, but their span still counts
        // towards the next cell's column.
        if (cell.blocks.empty() || cell.vertical_merge == 2) {
          column = span_end;
          continue;
        }
        float before = 0;
        float through = 0;
        // before sums the columns left of the cell, through those up to its right edge: with
        // widths 100, 150 and 200, the second cell gets 100 and 250.
        for (std::uint64_t c = 0; c < span_end && c < tg.column_widths.size(); ++c) {
          if (c < column) before += tg.column_widths[c];
          through += tg.column_widths[c];
        }
        state_.left_inset = std::max(saved_left + tg.x_offset + before + cell.margin_left, 0.0f);
        // Measured from the full column width, so nested insets are not counted twice. In a column
        // of 468, that second cell with margins of 5 gets insets 105 and 223, leaving 140, its 150
        // less both margins.
        state_.right_inset = std::max(column_width - (saved_left + tg.x_offset + through) + cell.margin_right, 0.0f);
        state_.y -= cell.margin_top;
        std::vector<const FlowBlock*> blocks;
        blocks.reserve(cell.blocks.size());
        for (const FlowBlock& block : cell.blocks) blocks.push_back(&block);
        // The nested run works on the same state, so it may turn pages and leaves y where the
        // cell's content ends.
        status = layout_section_blocks(state_, blocks, section_, even_and_odd_, depth_ + 1);
        if (!status) break;
        state_.y -= cell.margin_bottom;
        column = span_end;
      }
    }
    // A failed cell breaks out of both loops and still passes here, so the caller gets its own
    // insets back.
    state_.left_inset = saved_left;
    state_.right_inset = saved_right;
    return status;
  }

  template <class Draw>
  LayoutStatus place_picture(float width, float height, std::uint8_t alignment, Draw&& draw) {
    Geometry g = geometry(state_);
    // Shrinks but never enlarges, keeping proportions: 600 by 300 in a flow width of 468 is scaled
    // by 0.78 to 468 by 234, given enough height.
    const float scale = std::min({g.flow_width / std::max(width, 1.0f), g.body_height / std::max(height, 1.0f), 1.0f});
    const float h = height * scale;
    const float w = width * scale;
    if (!fits(state_, h)) {
      if (auto status = advance(); !status) return status;
      g = geometry(state_);
    }
    float offset = 0;
    if (alignment == 1) offset = (g.flow_width - w) * 0.5f;
    if (alignment == 2) offset = g.flow_width - w;
    offset = std::max(offset, 0.0f);
    draw(g.column_x + offset, state_.y, w, h, scale);
    state_.y -= h;
    return {};
  }

  // Paints an object outside the text flow, leaving y alone. A wrapping object is anchored at the
  // current y and also leaves an exclusion for the lines that follow; any other is anchored to the
  // top of the latest paragraph.
  void place_floating(const FloatingObject& object, const FlowBlock* next) {
    const Geometry g = geometry(state_);
    float anchor_y = state_.paragraph_top;
    if (object.wrap) {
      anchor_y = state_.y;
      // place_paragraph will lower y by this same space before its first line, so the anchor is
      // moved to match.
      if (next != nullptr && !column_empty(state_)) {
        if (const auto* paragraph = std::get_if<ParagraphBlock>(&next->value)) anchor_y -= paragraph->space_before;
      }
      const auto [x, top] = resolve_anchor_position(object, state_.page, g.column_x, g.flow_width, anchor_y);
      const Wrap& wrap = *object.wrap;
      const float infinity = std::numeric_limits<float>::infinity();
      ExclusionRect rect;
      // Kind 0 blocks the object's own width plus its distances. Other kinds block the whole line
      // through infinite sides, so text continues below.
      rect.left = (wrap.kind == 0 ? x : -infinity) - wrap.left;
      rect.right = wrap.kind == 0 ? x + object.width + wrap.right : infinity;
      rect.top = top + wrap.top;
      rect.bottom = top - std::min(object.height, state_.page.height) - wrap.bottom;
      // At the limit the oldest exclusion makes way for the new one.
      if (state_.exclusions.size() >= kMaxExclusionRects) state_.exclusions.erase(state_.exclusions.begin());
      state_.exclusions.push_back(rect);
    }
    // Goes through the box route as a single block, which queues the painting in state.floating.
    // The returned height is ignored, as a floating object takes none.
    std::vector<FlowBlock> alone{FlowBlock{object}};
    layout_blocks_in_box(state_, alone, 0, g.column_x, anchor_y, g.flow_width);
  }

  LayoutState& state_;
  const FlowSection& section_;
  bool even_and_odd_;
  std::size_t depth_;
};

}  // namespace

// Rule 1 is an exact height, 2 a minimum, and anything else a factor: for a natural height of 14,
// a minimum of 18 gives 18 and a factor of 1.5 gives 21.
float line_height_under_rule(const ParagraphBlock& paragraph, float natural) {
  if (paragraph.line_rule == 1) return paragraph.line_value;
  if (paragraph.line_rule == 2) return std::max(paragraph.line_value, natural);
  return paragraph.line_value * natural;
}

LayoutStatus layout_section_blocks(LayoutState& state, BlockStream& blocks, const FlowSection& section,
                                   bool even_and_odd, std::size_t depth) {
  return Placer(state, section, even_and_odd, depth).place(blocks);
}

LayoutStatus layout_section_blocks(LayoutState& state, const std::vector<const FlowBlock*>& blocks,
                                   const FlowSection& section, bool even_and_odd, std::size_t depth) {
  // Adapts a list of pointers to the stream interface. It holds the caller's list by reference,
  // which is enough because the stream is used up before this function returns.
  class Listed : public BlockStream {
   public:
    explicit Listed(const std::vector<const FlowBlock*>& list) : list_(list) {}
    const FlowBlock* next() override { return at_ < list_.size() ? list_[at_++] : nullptr; }

   private:
    const std::vector<const FlowBlock*>& list_;
    std::size_t at_ = 0;
  } listed(blocks);
  return layout_section_blocks(state, listed, section, even_and_odd, depth);
}

namespace {

// The paragraph after a table that ends a box is the mark Word needs there,
// not text: it takes no room.
bool closes_table(const std::vector<FlowBlock>& blocks, std::size_t i) {
  const auto* paragraph = std::get_if<ParagraphBlock>(&blocks[i].value);
  return paragraph != nullptr && paragraph->runs.empty() && i + 1 == blocks.size() && i > 0 &&
         std::holds_alternative<TableBlock>(blocks[i - 1].value);
}

// Boxes break lines without regard to floats. A spacer yields no lines, so box_paragraph then adds
// just its spacing and borders.
std::vector<LaidOutLine> box_lines(const LayoutState& state, const ParagraphBlock& paragraph, float width) {
  if (is_spacer(paragraph)) return {};
  return break_paragraph_lines(paragraph, nullptr, width, state.default_tab);
}

// Lines [begin, end) of the box's paragraph `i`: the space above and the top
// border come with its first line, the bottom border and the space below
// with its last. The height used.
float box_paragraph(LayoutState& state, const std::vector<FlowBlock>& blocks, std::size_t i,
                    const std::vector<LaidOutLine>& lines, std::size_t begin, std::size_t end, float x, float top_y,
                    float width) {
  const auto& paragraph = std::get<ParagraphBlock>(blocks[i].value);
  float y = top_y;
  if (begin == 0) {
    // The first block of a box gets no space above, and the last none below, so the content sits
    // flush with the box.
    y -= i == 0 ? 0 : paragraph.space_before;
    if (paragraph.top_border.present) {
      const Border& border = paragraph.top_border;
      append_border(state, border, x + paragraph.left_indent, x + width - paragraph.right_indent,
                    y - border.width * 0.5f);
      y -= border.width + border.space;
    }
  }
  y -= draw_paragraph_lines(state, paragraph, std::span<const LaidOutLine>(lines).subspan(begin, end - begin),
                            begin == 0, x, y, width);
  // With no lines, begin and end are both 0, so the top and bottom parts both apply in a single
  // call.
  if (end == lines.size()) {
    if (paragraph.bottom_border.present) {
      const Border& border = paragraph.bottom_border;
      y -= border.space;
      append_border(state, border, x + paragraph.left_indent, x + width - paragraph.right_indent,
                    y - border.width * 0.5f);
      y -= border.width;
    }
    if (i + 1 < blocks.size()) y -= paragraph.space_after;
  }
  return top_y - y;
}

// Any block of a box but a paragraph; the height used.
float box_block(LayoutState& state, const FlowBlock& block, std::size_t depth, float x, float top_y, float width) {
  const auto& value = block.value;
  if (const auto* table = std::get_if<TableBlock>(&value)) {
    const TableGeometry tg = table_geometry(state, *table, width);
    float height = 0;
    for (const float row : tg.row_heights) height += row;
    draw_table_rows(state, *table, tg, 0, table->rows.size(), x + tg.x_offset, top_y);
    return height;
  }
  if (const auto* image = std::get_if<ImageBlock>(&value)) {
    // Only the width limits a picture here; a box sets no height to fit.
    const float scale = std::min(width / std::max(image->width, 1.0f), 1.0f);
    const float w = image->width * scale;
    float offset = image->alignment == 1 ? (width - w) * 0.5f : image->alignment == 2 ? width - w : 0;
    offset = std::max(offset, 0.0f);
    draw_floating_object(state, image->items, x + offset, top_y, scale, depth + 1);
    return image->height * scale;
  }
  if (const auto* chart = std::get_if<ChartBlock>(&value)) {
    const float scale = std::min(width / std::max(chart->width, 1.0f), 1.0f);
    const float w = chart->width * scale;
    const float h = chart->height * scale;
    float offset = chart->alignment == 1 ? (width - w) * 0.5f : chart->alignment == 2 ? width - w : 0;
    offset = std::max(offset, 0.0f);
    if (!state.measure_only && chart->chart) {
      draw_chart(state.content, state.output.font_subsets(), *chart->chart, x + offset, top_y - h, w, h);
    }
    return h;
  }
  if (const auto* floating = std::get_if<FloatingObject>(&value)) {
    // A floating object adds no height to its box, so measuring has nothing to do, and returning
    // here keeps it from being queued twice.
    if (state.measure_only) return 0;
    const auto [fx, fy] = resolve_anchor_position(*floating, state.page, x, width, top_y);
    // The page content is set aside so that the drawing's output lands alone in state.content. It
    // is queued with its z-order and the page content is put back. The clear matters because a
    // moved-from string has no guaranteed value.
    std::string content = std::move(state.content);
    state.content.clear();
    draw_floating_object(state, floating->items, fx, fy, 1, depth + 1);
    state.floating.push_back(FloatingPaint{floating->z_order, floating->behind_text, std::move(state.content)});
    state.content = std::move(content);
  }
  return 0;
}

}  // namespace

float layout_blocks_in_box(LayoutState& state, const std::vector<FlowBlock>& blocks, std::size_t depth, float x,
                           float top_y, float width) {
  // Stops runaway nesting: drawings in a box are given depth + 1, and content beyond the limit
  // takes no room and is not drawn.
  if (depth > kMaxBoxDepth) return 0;
  float y = top_y;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (const auto* paragraph = std::get_if<ParagraphBlock>(&blocks[i].value)) {
      if (closes_table(blocks, i)) continue;
      const std::vector<LaidOutLine> lines = box_lines(state, *paragraph, width);
      y -= box_paragraph(state, blocks, i, lines, 0, lines.size(), x, y, width);
    } else {
      y -= box_block(state, blocks[i], depth, x, y, width);
    }
  }
  return top_y - y;
}

// Cuts a box into the smallest pieces that can go to different pages, a paragraph's line or any
// other whole block, and measures each. Because spacing and borders go with the first and last
// line, the heights add up to that of the whole box. Nothing is painted: measure_only is forced
// on, and the state's content is put back afterwards.
std::vector<BoxUnit> box_units(LayoutState& state, const std::vector<FlowBlock>& blocks, float width) {
  std::string content = std::move(state.content);
  std::string behind = std::move(state.behind_text);
  const bool measuring = state.measure_only;
  state.content.clear();
  state.behind_text.clear();
  state.measure_only = true;
  std::vector<BoxUnit> units;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (const auto* paragraph = std::get_if<ParagraphBlock>(&blocks[i].value)) {
      if (closes_table(blocks, i)) continue;
      const std::vector<LaidOutLine> lines = box_lines(state, *paragraph, width);
      if (lines.empty()) {
        // A paragraph without lines still gets a unit, so its spacing and borders are not lost.
        units.push_back({i, 0, box_paragraph(state, blocks, i, lines, 0, 0, 0, 0, width)});
        continue;
      }
      for (std::size_t line = 0; line < lines.size(); ++line) {
        units.push_back({i, line, box_paragraph(state, blocks, i, lines, line, line + 1, 0, 0, width)});
      }
    } else {
      units.push_back({i, 0, box_block(state, blocks[i], 0, 0, 0, width)});
    }
  }
  state.measure_only = measuring;
  state.content = std::move(content);
  state.behind_text = std::move(behind);
  return units;
}

// Draws a run of units from box_units. Pass the same blocks and width, since lines are broken
// again here and the unit's line numbers must still match. Units of one block must be adjacent and
// in order.
float layout_box_units(LayoutState& state, const std::vector<FlowBlock>& blocks, std::span<const BoxUnit> units,
                       float x, float top_y, float width) {
  float y = top_y;
  for (std::size_t u = 0; u < units.size();) {
    const std::size_t i = units[u].block;
    if (i >= blocks.size()) break;
    const auto* paragraph = std::get_if<ParagraphBlock>(&blocks[i].value);
    if (paragraph == nullptr) {
      y -= box_block(state, blocks[i], 0, x, y, width);
      ++u;
      continue;
    }
    // The paragraph's lines among these units, drawn together.
    std::size_t next = u;
    while (next < units.size() && units[next].block == i) ++next;
    const std::vector<LaidOutLine> lines = box_lines(state, *paragraph, width);
    const std::size_t begin = std::min(units[u].line, lines.size());
    const std::size_t end = std::clamp(units[next - 1].line + 1, begin, lines.size());
    y -= box_paragraph(state, blocks, i, lines, begin, lines.empty() ? 0 : end, x, y, width);
    u = next;
  }
  return top_y - y;
}

}  // namespace kavro::convert
