// Footnotes at the foot of the page that cites them: the room they take is
// kept free below the body as their marks are set, and they are drawn under
// a short rule when the page is finished.
#include <algorithm>

#include "convert/flow/layout.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

// The rule above a page's first footnote and the gap around it.
constexpr float kSeparatorRoom = 10;
constexpr float kSeparatorLength = 144;
constexpr float kSeparatorWidth = 0.5f;

float notes_width(const LayoutState& state) {
  return std::max(state.page.width - state.page.left - state.page.right, 72.0f);
}

bool pending(const LayoutState& state, std::size_t note) {
  return state.footnotes != nullptr && note < state.footnotes->size() && note < state.footnote_placed.size() &&
         !state.footnote_placed[note];
}

void collect_footnotes(const std::vector<FlowBlock>& blocks, std::vector<std::size_t>& out) {
  for (const FlowBlock& block : blocks) collect_footnotes(block, out);
}

void collect_footnotes(const std::vector<DrawingItem>& items, std::vector<std::size_t>& out) {
  for (const DrawingItem& item : items) collect_footnotes(item.text, out);
}

}  // namespace

void collect_footnotes(const FlowBlock& block, std::vector<std::size_t>& out) {
  if (const auto* paragraph = std::get_if<ParagraphBlock>(&block.value)) {
    for (const TextRun& run : paragraph->runs) {
      if (run.footnote != 0) out.push_back(run.footnote - 1);
    }
  } else if (const auto* table = std::get_if<TableBlock>(&block.value)) {
    for (const TableRow& row : table->rows) {
      for (const TableCell& cell : row.cells) collect_footnotes(cell.blocks, out);
    }
  } else if (const auto* image = std::get_if<ImageBlock>(&block.value)) {
    collect_footnotes(image->items, out);
  } else if (const auto* floating = std::get_if<FloatingObject>(&block.value)) {
    collect_footnotes(floating->items, out);
  }
}

void collect_footnotes(const ParagraphBlock& paragraph, const LaidOutLine& line, std::vector<std::size_t>& out) {
  for (const PlacedWord& word : line.words) {
    if (word.run < paragraph.runs.size() && paragraph.runs[word.run].footnote != 0) {
      out.push_back(paragraph.runs[word.run].footnote - 1);
    }
  }
}

float footnote_room_needed(LayoutState& state, const std::vector<std::size_t>& notes) {
  if (state.measure_only) return 0;
  float room = 0;
  bool first = state.page_footnotes.empty();
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t note = notes[i];
    if (!pending(state, note) || std::find(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(i), note) !=
                                     notes.begin() + static_cast<std::ptrdiff_t>(i)) {
      continue;
    }
    if (first) room += kSeparatorRoom;
    first = false;
    room += blocks_height(state, (*state.footnotes)[note], notes_width(state));
  }
  return room;
}

void reserve_footnotes(LayoutState& state, const std::vector<std::size_t>& notes) {
  if (state.measure_only) return;
  for (const std::size_t note : notes) {
    if (!pending(state, note)) continue;
    const std::vector<std::size_t> one{note};
    state.footnote_room += footnote_room_needed(state, one);
    state.footnote_placed[note] = true;
    state.page_footnotes.push_back(note);
  }
}

void draw_page_footnotes(LayoutState& state) {
  if (state.page_footnotes.empty() || state.footnotes == nullptr) return;
  const float x = state.page.left;
  const float width = notes_width(state);
  float y = std::max(state.page.bottom, state.footer_reserve) + state.footnote_room;
  const float rule_y = y - kSeparatorRoom * 0.4f;
  state.content += "0 0 0 RG " + shortest_number(kSeparatorWidth) + " w " + fixed_decimals(x, 2) + ' ' +
                   fixed_decimals(rule_y, 2) + " m " + fixed_decimals(x + std::min(kSeparatorLength, width), 2) + ' ' +
                   fixed_decimals(rule_y, 2) + " l S\n";
  y -= kSeparatorRoom;
  for (const std::size_t note : state.page_footnotes) {
    y -= layout_blocks_in_box(state, (*state.footnotes)[note], 0, x, y, width);
  }
  state.page_footnotes.clear();
  state.footnote_room = 0;
}

}  // namespace kavro::convert
