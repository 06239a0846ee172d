// The flow paginator: sections onto pages, endnotes after the last section,
// then each finished page's header and footer, and the pages to the output.
#include <algorithm>
#include <utility>

#include "convert/flow/layout.h"

namespace kavro::convert {
namespace {

// Lays a flow document out in two passes. The first feeds each section's blocks, with the endnotes
// after the last section, to the layout, which collects finished pages in the shared LayoutState.
// The second loads each page back into that state, draws its header and footer now that the page
// total is known, resolves the waiting totals and hands the page to the output. TextParagraphs
// supplies plain text one paragraph at a time.
FlowBlock notes_separator() {
  ParagraphBlock paragraph;
  TextRun run;
  run.text = " ";
  run.size = 6;
  paragraph.runs.push_back(run);
  paragraph.mark_run.size = 6;
  paragraph.top_border = Border{true, Rgb{0.4f, 0.4f, 0.4f}, 0.5f, 2};
  paragraph.space_before = 12;
  paragraph.space_after = 4;
  // Asks for the rule to stay with the first note, not to end a page alone.
  paragraph.keep_with_next = true;
  return FlowBlock{std::move(paragraph)};
}

// A section's blocks in order: its own, then its streamed ones, then for the
// last section of a document with notes the separator and the notes.
class SectionBlocks : public BlockStream {
 public:
  // Keeps references and the separator's address, so all three must outlive it. Without a
  // separator the note count is 0 and the notes are passed over.
  SectionBlocks(const FlowSection& section, const FlowBlock* separator, const std::vector<FlowBlock>& notes)
      : section_(section), separator_(separator), notes_(separator != nullptr ? notes.size() : 0), all_notes_(notes) {}

  const FlowBlock* next() override {
    if (own_ < section_.blocks.size()) return &section_.blocks[own_++];
    if (section_.streamed_blocks && !stream_done_) {
      if (const FlowBlock* block = section_.streamed_blocks->next()) return block;
      // Remembered so that the stream is not asked again after its null.
      stream_done_ = true;
    }
    // Handed out once: the exchange leaves null, and the next call goes on to the notes.
    if (separator_ != nullptr) return std::exchange(separator_, nullptr);
    if (note_ < notes_) return &all_notes_[note_++];
    return nullptr;
  }

 private:
  const FlowSection& section_;
  const FlowBlock* separator_;
  std::size_t notes_;
  const std::vector<FlowBlock>& all_notes_;
  std::size_t own_ = 0;
  std::size_t note_ = 0;
  bool stream_done_ = false;
};

// Must run before start_new_page, which takes the header and footer distances from the state, not
// from the section. The column count is 1 while the page opens; the section's own is set
// afterwards.
void use_section(LayoutState& state, const FlowSection& section) {
  state.margin_left = section.margin_left;
  state.margin_right = section.margin_right;
  state.margin_top = section.margin_top;
  state.margin_bottom = section.margin_bottom;
  state.header_distance = section.header_distance;
  state.footer_distance = section.footer_distance;
  state.columns = 1;
  state.column_index = 0;
}

// What the pages a section opens take of it: its size and margins, and its
// headers and footers.
void page_geometry(FlowSection& running, const FlowSection& section) {
  running.page_width = section.page_width;
  running.page_height = section.page_height;
  running.margin_left = section.margin_left;
  running.margin_right = section.margin_right;
  running.margin_top = section.margin_top;
  running.margin_bottom = section.margin_bottom;
  running.header_distance = section.header_distance;
  running.footer_distance = section.footer_distance;
}

void page_headers(FlowSection& running, const FlowSection& section) {
  running.header_default = section.header_default;
  running.header_first = section.header_first;
  running.header_even = section.header_even;
  running.footer_default = section.footer_default;
  running.footer_first = section.footer_first;
  running.footer_even = section.footer_even;
  running.title_page = section.title_page;
}

// Header or footer blocks for one page, laid out at (x, top y).
float draw_page_blocks(LayoutState& state, const SharedBlocks& blocks, std::uint64_t number, std::uint64_t count,
                       float x, float top_y, float width, bool measure) {
  // Works on copies with this page's numbers, so the measured height is that of the text as it
  // will be drawn.
  std::vector<FlowBlock> copy;
  copy.reserve(blocks->size());
  for (const FlowBlock& block : *blocks) copy.push_back(copy_header_blocks(block, number, count));
  if (!measure) return layout_blocks_in_box(state, copy, 0, x, top_y, width);
  std::string content = std::move(state.content);
  std::string behind = std::move(state.behind_text);
  state.content.clear();
  state.behind_text.clear();
  state.measure_only = true;
  const float height = layout_blocks_in_box(state, copy, 0, x, top_y, width);
  state.measure_only = false;
  state.content = std::move(content);
  state.behind_text = std::move(behind);
  return height;
}

}  // namespace

LayoutStatus paginate_flow(const FlowDocument& document, PdfOutput& output) {
  LayoutState state(output);
  if (!document.sections.empty()) {
    state.page.width = document.sections.front().page_width;
    state.page.height = document.sections.front().page_height;
  }
  state.default_tab = document.default_tab_stop;
  state.background = document.page_background;
  state.footnotes = &document.footnotes;
  state.footnote_placed.assign(document.footnotes.size(), false);
  const bool even_and_odd = document.even_and_odd_headers;
  // A continuous section flows on in the running page and the pages after
  // it keep that page's size and margins until a section starts a page of
  // its own; from the next page on they take the continuous section's own
  // header and footer.
  FlowSection running;
  for (std::size_t s = 0; s < document.sections.size(); ++s) {
    const FlowSection& section = document.sections[s];
    if (!state.page_open || section.new_page) page_geometry(running, section);
    page_headers(running, section);
    if (!state.page_open || section.new_page) {
      if (state.page_open) {
        // Finished here and not left to start_new_page, which would also advance the counters
        // after they are set below: a section starting at 5 would open on page 6 and miss its
        // title-page header.
        finish_page(state);
        ++state.page_number;
      }
      if (section.page_number_start) state.page_number = std::max<std::uint64_t>(*section.page_number_start, 1);
      use_section(state, section);
      state.page_in_section = 0;
      if (auto status = start_new_page(state, running, even_and_odd); !status) return status;
    }
    state.columns = std::clamp<std::uint64_t>(section.columns, 1, 6);
    state.column_index = 0;
    state.column_space = std::clamp(section.column_space, 0.0f, 144.0f);
    // The lower of the two positions, as y grows upwards: if the last column stopped at 500 and a
    // longer one reached 300, the next section starts at 300. On a fresh page both are the body's
    // top.
    const float top = std::min(state.y, state.lowest_y);
    state.y = top;
    state.column_top = top;
    state.lowest_y = top;
    const bool with_notes = s + 1 == document.sections.size() && !document.notes.empty();
    // Declared before the blocks that point to it, so that it outlives them.
    const FlowBlock separator = with_notes ? notes_separator() : FlowBlock{};
    SectionBlocks blocks(section, with_notes ? &separator : nullptr, document.notes);
    if (auto status = layout_section_blocks(state, blocks, running, even_and_odd, 0); !status) return status;
  }
  if (state.page_open) {
    // Notes whose marks no page showed (none in a well-formed document)
    // still print, at the foot of the last page.
    std::vector<std::size_t> unplaced;
    for (std::size_t note = 0; note < state.footnote_placed.size(); ++note) {
      if (!state.footnote_placed[note]) unplaced.push_back(note);
    }
    reserve_footnotes(state, unplaced, 0);
    // Notes still going on have pages of their own after the text.
    while (!state.continued_footnotes.empty()) {
      // Each turn finishes a page, so the page limit ends the loop with an error if the notes
      // never run out.
      if (auto status = start_new_page(state, running, even_and_odd); !status) return status;
    }
    finish_page(state);
  } else {
    // A document without sections still gives one page, with the background if there is one.
    FlowSection blank;
    blank.page_width = state.page.width;
    blank.page_height = state.page.height;
    use_section(state, blank);
    if (auto status = start_new_page(state, blank, false); !status) return status;
    finish_page(state);
  }
  std::uint64_t count = state.finished.size();
  // Numbering may start above 1: three pages numbered 10 to 12 give a total of 12, so that no page
  // number exceeds it.
  for (const LaidOutPage& page : state.finished) count = std::max(count, page.page_number);

  std::vector<LaidOutPage> pages = std::move(state.finished);
  state.finished.clear();
  for (LaidOutPage& page : pages) {
    // The body's content goes back into the state so that header and footer are drawn after it,
    // and their pictures join the page's own.
    state.content = std::move(page.content);
    state.pictures = std::move(page.pictures);
    state.behind_text.clear();
    state.page =
        PageGeometry{page.width, page.height, page.margin_left, page.margin_right, page.margin_top, page.margin_bottom};
    const float width = std::max(page.width - page.margin_left - page.margin_right, 72.0f);
    if (page.header) {
      draw_page_blocks(state, page.header, page.page_number, count, page.margin_left,
                       page.height - page.header_distance, width, false);
    }
    if (page.footer) {
      // Layout runs down from a top edge, so the footer's height is needed first: 20 high at
      // distance 36, it starts at 56 and ends at 36. The start is held to half the page.
      const float height = draw_page_blocks(state, page.footer, page.page_number, count, 0, 0, width, true);
      draw_page_blocks(state, page.footer, page.page_number, count, page.margin_left,
                       std::min(page.footer_distance + height, page.height * 0.5f), width, false);
    }
    stack_floating_objects(state);
    insert_behind_text(state.content, state.behind_text, state.background.has_value());
    state.behind_text.clear();
    // Comes after the behind-text layer is inserted, so that placeholders there are found too.
    fill_page_counts(state, count);
    PageContent content{std::move(state.content), std::move(state.pictures), page.width, page.height};
    state.content.clear();
    state.pictures.clear();
    if (auto status = add_page(output, std::move(content)); !status) return status;
  }
  return {};
}

TextParagraphs::TextParagraphs(std::string text, TextRun templ) : text_(std::move(text)), template_(std::move(templ)) {}

const FlowBlock* TextParagraphs::next() {
  const std::string_view text = text_;
  // A final newline makes no empty paragraph: "a\n" gives one, "a\n\nb" gives three, the middle
  // one empty.
  if (start_ >= text.size()) return nullptr;
  std::size_t end = text.find('\n', start_);
  const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
  if (end == std::string_view::npos) end = text.size();
  std::size_t line_end = end;
  // Drops a carriage return only before a newline; one at the very end of the text stays.
  if (end < text.size() && line_end > start_ && text[line_end - 1] == '\r') --line_end;
  ParagraphBlock paragraph;
  TextRun run = template_;
  run.text = std::string(text.substr(start_, line_end - start_));
  paragraph.runs.push_back(std::move(run));
  paragraph.mark_run = template_;
  paragraph.mark_run.text.clear();
  start_ = next;
  // Two slots used in turn keep the previous block valid while the newest is read, as BlockStream
  // promises.
  turn_ ^= 1;
  made_[turn_] = FlowBlock{std::move(paragraph)};
  return &made_[turn_];
}

TextRun line_break_run(float size) {
  TextRun run;
  run.text = "\n";
  run.size = size;
  return run;
}

}  // namespace kavro::convert
