// Page boundaries of the flow layout: opening a page with its header and
// footer, closing it into a finished page, and the per-page copies of header
// and footer blocks with page numbers filled in.
#include <algorithm>
#include <charconv>

#include "base/utf8.h"
#include "convert/flow/layout.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {
namespace {

// Opens, closes and decorates the pages of the layout. start_new_page picks the section's header
// and footer, measures them and leaves the body the height between; finish_page gathers the
// content drawn so far into a LaidOutPage that still only points at its header and footer. Those
// are drawn later from copies with the numbers filled in, because the page total is known only
// once the body is laid out. Body text that shows the total waits for the same reason:
// defer_page_count_text leaves a placeholder line in the content, and fill_page_counts swaps it
// for glyphs.
SharedBlocks choose(const FlowSection& section, bool first_page, bool even_page, const SharedBlocks& first,
                    const SharedBlocks& even, const SharedBlocks& fallback) {
  // A title page without a first header or footer gets none, while an even page without its own
  // falls back to the default.
  if (first_page && section.title_page) return first;
  if (even_page && even) return even;
  return fallback;
}

// Declared ahead because blocks nest: a cell or a shape's text holds blocks again, so the
// overloads call each other.
void fill_marks(FlowBlock& block, std::uint64_t number, std::uint64_t count);

void fill_marks(std::vector<FlowBlock>& blocks, std::uint64_t number, std::uint64_t count) {
  for (FlowBlock& block : blocks) fill_marks(block, number, count);
}

void fill_marks(std::vector<DrawingItem>& items, std::uint64_t number, std::uint64_t count) {
  for (DrawingItem& item : items) fill_marks(item.text, number, count);
}

void fill_marks(FlowBlock& block, std::uint64_t number, std::uint64_t count) {
  if (auto* paragraph = std::get_if<ParagraphBlock>(&block.value)) {
    for (TextRun& run : paragraph->runs) replace_page_marks(run.text, number, count);
  } else if (auto* table = std::get_if<TableBlock>(&block.value)) {
    for (TableRow& row : table->rows) {
      for (TableCell& cell : row.cells) fill_marks(cell.blocks, number, count);
    }
  } else if (auto* image = std::get_if<ImageBlock>(&block.value)) {
    fill_marks(image->items, number, count);
  } else if (auto* floating = std::get_if<FloatingObject>(&block.value)) {
    fill_marks(floating->items, number, count);
  }
}

}  // namespace

// Runs the real layout with measure_only set and returns its height. The page's content and
// behind-text streams are set aside and put back, so whatever the trial run writes there is
// dropped. measure_only returns to its earlier value, not to false, so a measurement may be made
// inside another.
float blocks_height(LayoutState& state, const std::vector<FlowBlock>& blocks, float width) {
  std::string content = std::move(state.content);
  std::string behind = std::move(state.behind_text);
  const bool measuring = state.measure_only;
  state.content.clear();
  state.behind_text.clear();
  state.measure_only = true;
  const float height = layout_blocks_in_box(state, blocks, 0, 0, 0, width);
  state.measure_only = measuring;
  state.content = std::move(content);
  state.behind_text = std::move(behind);
  return height;
}

// A number that is not given leaves its mark in the text for a later call. The search goes on
// after each mark found, so inserted digits are not scanned again.
void replace_page_marks(std::string& text, std::optional<std::uint64_t> number, std::optional<std::uint64_t> count) {
  const auto replace = [&text](char32_t code, std::optional<std::uint64_t> value) {
    std::string mark;
    base::append_utf8(mark, code);
    if (!value || text.find(mark) == std::string::npos) return;
    const std::string by = std::to_string(*value);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(mark, pos)) != std::string::npos; pos = hit + mark.size()) {
      out.append(text, pos, hit - pos);
      out += by;
    }
    out.append(text, pos);
    text = std::move(out);
  };
  replace(kPageNumberMark, number);
  replace(kPageCountMark, count);
}

bool has_page_count_mark(std::string_view text) {
  std::string mark;
  base::append_utf8(mark, kPageCountMark);
  return text.find(mark) != std::string_view::npos;
}

void defer_page_count_text(LayoutState& state, const TextRun& run, std::string text, float x, float y) {
  // The placeholder needs a line of its own, since fill_page_counts accepts it only at the start
  // of a line.
  if (!state.content.empty() && state.content.back() != '\n') state.content += '\n';
  // The index is the size before the push: with two texts waiting, the line ends in 2 and the new
  // entry lands at 2.
  state.content += std::string(kPageCountLine) + std::to_string(state.page_count_texts.size()) + '\n';
  state.page_count_texts.push_back({run, std::move(text), x, y});
}

void fill_page_counts(LayoutState& state, std::uint64_t count) {
  const std::string_view line = kPageCountLine;
  std::string& content = state.content;
  if (content.find(line) == std::string::npos) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = 0; (hit = content.find(line, hit)) != std::string::npos;) {
    const std::size_t end = content.find('\n', hit);
    // Starts out of range, and from_chars leaves it so when no number can be read. A hit that is
    // not a real placeholder then fails the check below and stays in the content as it is.
    std::size_t index = state.page_count_texts.size();
    if ((hit == 0 || content[hit - 1] == '\n') && end != std::string::npos) {
      std::from_chars(content.data() + hit + line.size(), content.data() + end, index);
    }
    if (index >= state.page_count_texts.size()) {
      hit += line.size();
      continue;
    }
    out.append(content, pos, hit - pos);
    const DeferredText& deferred = state.page_count_texts[index];
    std::string text = deferred.text;
    replace_page_marks(text, std::nullopt, count);
    emit_glyph_run(out, state.output.font_subsets(), deferred.run, text, deferred.x, deferred.y);
    pos = end + 1;
    hit = pos;
  }
  out.append(content, pos);
  content = std::move(out);
}

LayoutStatus start_new_page(LayoutState& state, const FlowSection& section, bool even_and_odd) {
  // The numbers move on only when a page was open; a caller that has finished the page itself sets
  // them before the call.
  if (state.page_open) {
    finish_page(state);
    ++state.page_number;
    ++state.page_in_section;
  }
  if (state.finished.size() >= kMaxOutputPages) return std::unexpected(ipc::EngineError::too_large(kLabelPages));
  state.page_open = true;
  const bool first_page = state.page_in_section == 0;
  const bool even_page = even_and_odd && state.page_number % 2 == 0;
  state.header =
      choose(section, first_page, even_page, section.header_first, section.header_even, section.header_default);
  state.footer =
      choose(section, first_page, even_page, section.footer_first, section.footer_even, section.footer_default);
  state.page = PageGeometry{section.page_width,   section.page_height, section.margin_left,
                            section.margin_right, section.margin_top,  section.margin_bottom};
  if (state.background) {
    const Rgb& c = *state.background;
    // The background must be the first line of the content: insert_behind_text looks for the
    // line's end to paint above it.
    state.content += shortest_number(c.r) + ' ' + shortest_number(c.g) + ' ' + shortest_number(c.b) + " rg 0 0 " +
                     shortest_number(state.page.width) + ' ' + shortest_number(state.page.height) + " re f\n";
  }
  float body_top = state.page.height - state.page.top;
  const float box_width = state.page.width - state.page.left - state.page.right;
  if (state.header) {
    const float height = blocks_height(state, *state.header, box_width);
    // y grows upwards, so the smaller value is the lower one. On a page 800 high with a top margin
    // of 72, a header 50 high at distance 36 moves the body from 728 to 710. A tall header cannot
    // push it below half the page.
    body_top =
        std::max(std::min(body_top, state.page.height - state.header_distance - height - 4), state.page.height * 0.5f);
  }
  state.footer_reserve = 0;
  if (state.footer) {
    const float height = blocks_height(state, *state.footer, box_width);
    // Distance 36 and a footer 20 high reserve 60; the cap of 40% of the page leaves the body room
    // under a tall footer.
    state.footer_reserve = std::min(state.footer_distance + height + 4, state.page.height * 0.4f);
  }
  state.y = body_top;
  state.column_top = body_top;
  state.lowest_y = body_top;
  state.paragraph_top = body_top;
  state.column_index = 0;
  state.exclusions.clear();
  continue_footnotes(state);
  return {};
}

// Puts the behind-text content right after the background line, or first without one. A second
// call on the same page, made once header and footer are drawn, puts theirs beneath what the first
// one inserted.
void insert_behind_text(std::string& content, const std::string& behind, bool has_background) {
  if (behind.empty()) return;
  const std::size_t feed = has_background ? content.find('\n') : std::string::npos;
  if (feed == std::string::npos) {
    content.insert(0, behind);
  } else {
    content.insert(feed + 1, behind);
  }
}

void stack_floating_objects(LayoutState& state) {
  // Stable, so that objects of equal z_order keep their document order.
  std::stable_sort(state.floating.begin(), state.floating.end(),
                   [](const FloatingPaint& a, const FloatingPaint& b) { return a.z_order < b.z_order; });
  for (const FloatingPaint& paint : state.floating)
    (paint.behind_text ? state.behind_text : state.content) += paint.content;
  state.floating.clear();
}

// The order matters: floating objects are appended after the text and footnotes to paint over
// them, and must be sorted into their layers before the behind-text layer is inserted. The page
// number is left for the caller to advance.
void finish_page(LayoutState& state) {
  draw_page_footnotes(state);
  stack_floating_objects(state);
  std::string content = std::move(state.content);
  state.content.clear();
  insert_behind_text(content, state.behind_text, state.background.has_value());
  state.behind_text.clear();
  LaidOutPage page;
  page.content = std::move(content);
  page.pictures = std::move(state.pictures);
  state.pictures.clear();
  page.width = state.page.width;
  page.height = state.page.height;
  page.header = state.header;
  page.footer = state.footer;
  page.page_number = state.page_number;
  page.margin_left = state.page.left;
  page.margin_right = state.page.right;
  page.margin_top = state.page.top;
  page.margin_bottom = state.page.bottom;
  page.header_distance = state.header_distance;
  page.footer_distance = state.footer_distance;
  state.finished.push_back(std::move(page));
  state.page_open = false;
}

FlowBlock clone_flow_block(const FlowBlock& block) { return block; }

std::vector<DrawingItem> clone_drawing_items(const std::vector<DrawingItem>& items) { return items; }

// The header's blocks are shared between pages, so the marks are filled in a copy; the copy still
// shares its decoded pictures.
FlowBlock copy_header_blocks(const FlowBlock& block, std::uint64_t page_number, std::uint64_t page_count) {
  FlowBlock copy = clone_flow_block(block);
  fill_marks(copy, page_number, page_count);
  return copy;
}

}  // namespace kavro::convert
