// Footnotes at the foot of the page that cites them: the room they take is
// kept free below the body as their marks are set, and they are drawn under
// a short rule when the page is finished. A note too tall for the room left
// is cut between lines and goes on at the foot of the next pages.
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

namespace {

// The notes of `notes` not set yet, each once, in order.
std::vector<std::size_t> pending_once(const LayoutState& state, const std::vector<std::size_t>& notes) {
  std::vector<std::size_t> out;
  for (const std::size_t note : notes) {
    if (pending(state, note) && std::find(out.begin(), out.end(), note) == out.end()) out.push_back(note);
  }
  return out;
}

float separator_room(const LayoutState& state) { return state.page_footnotes.empty() ? kSeparatorRoom : 0; }

float body_bottom(const LayoutState& state) { return std::max(state.page.bottom, state.footer_reserve); }

// The room left for notes under content `below` high at the cursor, the
// separator taken off when the page has no note yet.
float free_note_room(const LayoutState& state, float below) {
  float top = state.y;
  if (state.column_index > 0) top = std::min(top, state.lowest_y);
  return top - below - body_bottom(state) - state.footnote_room - separator_room(state);
}

const NoteCut& note_cut(LayoutState& state, std::size_t note) {
  auto found = state.footnote_cuts.find(note);
  if (found == state.footnote_cuts.end()) {
    const float width = notes_width(state);
    found = state.footnote_cuts.emplace(note, NoteCut{width, box_units(state, (*state.footnotes)[note], width)}).first;
  }
  return found->second;
}

// Sets the note from unit `begin` on (0: from its start, whole where it
// fits) in the room left under content `below` high; what does not fit
// goes on on the next page. `at_least_one` sets one unit even without room,
// so that a note going on from page to page moves on.
void set_note(LayoutState& state, std::size_t note, std::size_t begin, float below, bool at_least_one) {
  const float separator = separator_room(state);
  const float free = free_note_room(state, below);
  if (begin == 0) {
    const float whole = blocks_height(state, (*state.footnotes)[note], notes_width(state));
    if (whole <= free + 0.01f) {
      state.page_footnotes.push_back(NoteSlice{note, true, 0, 0});
      state.footnote_room += separator + whole;
      return;
    }
  }
  const std::vector<BoxUnit>& units = note_cut(state, note).units;
  std::size_t end = begin;
  float used = 0;
  while (end < units.size() && used + units[end].height <= free + 0.01f) used += units[end++].height;
  if (end == begin && at_least_one && end < units.size()) used += units[end++].height;
  if (end > begin) {
    state.page_footnotes.push_back(NoteSlice{note, false, begin, end});
    state.footnote_room += separator + used;
  }
  if (end < units.size()) state.continued_footnotes.push_back(NoteSlice{note, false, end, units.size()});
}

}  // namespace

float footnote_room_needed(LayoutState& state, const std::vector<std::size_t>& notes, float below) {
  if (state.measure_only || !state.continued_footnotes.empty()) return 0;
  const std::vector<std::size_t> fresh = pending_once(state, notes);
  if (fresh.empty()) return 0;
  const float width = notes_width(state);
  float whole = separator_room(state);
  for (const std::size_t note : fresh) whole += blocks_height(state, (*state.footnotes)[note], width);
  const float page_room = state.page.height - state.page.top - body_bottom(state);
  if (below + whole <= page_room) return whole;
  const std::vector<BoxUnit>& units = note_cut(state, fresh.front()).units;
  return separator_room(state) + (units.empty() ? 0 : units.front().height);
}

void reserve_footnotes(LayoutState& state, const std::vector<std::size_t>& notes, float below) {
  if (state.measure_only) return;
  for (const std::size_t note : pending_once(state, notes)) {
    state.footnote_placed[note] = true;
    if (!state.continued_footnotes.empty()) {
      state.continued_footnotes.push_back(NoteSlice{note, false, 0, 0});
    } else {
      set_note(state, note, 0, below, false);
    }
  }
}

void continue_footnotes(LayoutState& state) {
  state.page_continues_notes = !state.continued_footnotes.empty();
  std::vector<NoteSlice> going_on = std::move(state.continued_footnotes);
  state.continued_footnotes.clear();
  for (const NoteSlice& slice : going_on) {
    if (!state.continued_footnotes.empty()) {
      state.continued_footnotes.push_back(slice);
    } else {
      set_note(state, slice.note, slice.begin, 0, state.page_footnotes.empty());
    }
  }
}

void draw_page_footnotes(LayoutState& state) {
  if (state.page_footnotes.empty() || state.footnotes == nullptr) return;
  const float x = state.page.left;
  const float width = notes_width(state);
  float y = std::min(body_bottom(state) + state.footnote_room, state.page.height - state.page.top);
  const float rule_y = y - kSeparatorRoom * 0.4f;
  state.content += "0 0 0 RG " + shortest_number(kSeparatorWidth) + " w " + fixed_decimals(x, 2) + ' ' +
                   fixed_decimals(rule_y, 2) + " m " + fixed_decimals(x + std::min(kSeparatorLength, width), 2) + ' ' +
                   fixed_decimals(rule_y, 2) + " l S\n";
  y -= kSeparatorRoom;
  for (const NoteSlice& slice : state.page_footnotes) {
    const std::vector<FlowBlock>& blocks = (*state.footnotes)[slice.note];
    if (slice.whole) {
      y -= layout_blocks_in_box(state, blocks, 0, x, y, width);
      continue;
    }
    const NoteCut& cut = note_cut(state, slice.note);
    const std::size_t end = std::min(slice.end, cut.units.size());
    if (slice.begin >= end) continue;
    y -= layout_box_units(state, blocks, std::span<const BoxUnit>(cut.units).subspan(slice.begin, end - slice.begin), x,
                          y, cut.width);
  }
  state.page_footnotes.clear();
  state.footnote_room = 0;
}

}  // namespace kavro::convert
