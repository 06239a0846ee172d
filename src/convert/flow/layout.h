// The flow layout: pages of a section with their headers and footers, the
// placement of a section's blocks across columns and pages, blocks in a
// fixed box, and the paginator that pours a flow document into a PdfOutput.
// y grows upward from the bottom edge; lengths are points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/paper.h"
#include "convert/flow/line_break.h"
#include "convert/flow/model.h"
#include "convert/pdfout/page_builder.h"
#include "ipc/error.h"

namespace kavro::convert {

inline constexpr std::size_t kMaxExclusionRects = 200;
// Boxes nested deeper than this lay out nothing.
inline constexpr std::size_t kMaxBoxDepth = 12;

struct PageGeometry {
  float width = base::rounded_points(base::kA4WidthPoints, 1);
  float height = base::rounded_points(base::kA4HeightPoints, 1);
  float left = 72;
  float right = 72;
  float top = 72;
  float bottom = 72;
};

struct LaidOutPage {
  std::string content;
  std::vector<XObjectRef> pictures;
  float width = 0;
  float height = 0;
  SharedBlocks header;
  SharedBlocks footer;
  std::uint64_t page_number = 1;
  float margin_left = 72;
  float margin_right = 72;
  float margin_top = 72;
  float margin_bottom = 72;
  float header_distance = 36;
  float footer_distance = 36;
};

// A floating object's painting, held until its page is finished so that the
// page's floats stack in the file's drawing order over (or under) all of the
// page's text and inline pictures.
struct FloatingPaint {
  std::int64_t z_order = 0;
  bool behind_text = false;
  std::string content;
};

// Body text that shows the page count, drawn once the count is known; a line
// of the page's content holds its place until then.
struct DeferredText {
  TextRun run;
  std::string text;
  float x = 0;
  float y = 0;
};
inline constexpr std::string_view kPageCountLine = "%page-count ";

// Where blocks laid out in a box may be cut between pages: before each line
// of a paragraph and before any other block. The height is what the unit
// takes in the box, the spacing that comes with it included.
struct BoxUnit {
  std::size_t block = 0;
  std::size_t line = 0;  // within the paragraph; 0 for other blocks
  float height = 0;
};

// A footnote's part at the foot of one page: the whole note, or units
// [begin, end) of the note cut at `width` (LayoutState::footnote_cuts).
struct NoteSlice {
  std::size_t note = 0;
  bool whole = true;
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct NoteCut {
  float width = 0;
  std::vector<BoxUnit> units;
};

struct LayoutState {
  explicit LayoutState(PdfOutput& out) : output(out) {}

  std::string content;
  std::vector<XObjectRef> pictures;
  std::string behind_text;
  std::vector<FloatingPaint> floating;  // of the page being drawn
  PdfOutput& output;
  PageGeometry page;  // the current page's size and margins
  float default_tab = 36;
  bool measure_only = false;
  std::vector<LaidOutPage> finished;
  std::vector<ExclusionRect> exclusions;
  std::optional<Rgb> background;
  float margin_left = 72;
  float margin_right = 72;
  float margin_top = 72;
  float margin_bottom = 72;
  float header_distance = 36;
  float footer_distance = 36;
  std::uint64_t columns = 1;
  std::uint64_t column_index = 0;
  SharedBlocks header;
  SharedBlocks footer;
  std::uint64_t page_number = 1;
  std::uint64_t page_in_section = 0;
  float left_inset = 0;
  float right_inset = 0;
  float y = 0;
  float column_space = 36;
  float column_top = 0;
  float lowest_y = 0;
  float paragraph_top = 0;
  float footer_reserve = 0;
  bool page_open = false;
  std::vector<DeferredText> page_count_texts;
  // The document's footnotes, those set at the foot of some page already,
  // those of the page being filled and the room they take above its bottom.
  const std::vector<std::vector<FlowBlock>>* footnotes = nullptr;
  std::vector<bool> footnote_placed;
  std::vector<NoteSlice> page_footnotes;
  float footnote_room = 0;
  // What did not fit at the foot of its page, in order, for the pages after
  // it (`begin` of each is where it goes on), the cuts of the notes split
  // between pages, and whether the open page's foot goes on with one.
  std::vector<NoteSlice> continued_footnotes;
  std::map<std::size_t, NoteCut> footnote_cuts;
  bool page_continues_notes = false;
};

using LayoutStatus = std::expected<void, ipc::EngineError>;

// too_large "pages" once 5000 pages are finished.
LayoutStatus start_new_page(LayoutState& state, const FlowSection& section, bool even_and_odd);
// Closes the open page; its floats are stacked first (stack_floating_objects).
void finish_page(LayoutState& state);
// The held floats, in drawing order: behind-text ones onto the behind-text
// bytes, the others onto the content.
void stack_floating_objects(LayoutState& state);
// After the first line of `content` (the background fill) when there is a
// background, else at its start.
void insert_behind_text(std::string& content, const std::string& behind, bool has_background);
FlowBlock clone_flow_block(const FlowBlock& block);
std::vector<DrawingItem> clone_drawing_items(const std::vector<DrawingItem>& items);
// U+E000 becomes the page number, U+E001 the page count, each in decimal
// where it is given.
void replace_page_marks(std::string& text, std::optional<std::uint64_t> number, std::optional<std::uint64_t> count);
bool has_page_count_mark(std::string_view text);
// Holds the place of a text with the page count in the content, for
// fill_page_counts.
void defer_page_count_text(LayoutState& state, const TextRun& run, std::string text, float x, float y);
// Draws the held texts of the page in `state.content`, the count filled in.
void fill_page_counts(LayoutState& state, std::uint64_t count);
// U+E000 becomes the page number, U+E001 the page count, nested blocks included.
FlowBlock copy_header_blocks(const FlowBlock& block, std::uint64_t page_number, std::uint64_t page_count);

// Places the blocks on pages and columns; the last page stays open. Page
// starts fail at the page limit as the blocks are placed, so that a stream
// of blocks is read no further than the limit.
LayoutStatus layout_section_blocks(LayoutState& state, BlockStream& blocks, const FlowSection& section,
                                   bool even_and_odd, std::size_t depth);
LayoutStatus layout_section_blocks(LayoutState& state, const std::vector<const FlowBlock*>& blocks,
                                   const FlowSection& section, bool even_and_odd, std::size_t depth);
// The height used; draws nothing in measure-only mode.
float layout_blocks_in_box(LayoutState& state, const std::vector<FlowBlock>& blocks, std::size_t depth, float x,
                           float top_y, float width);
// The units the blocks are cut into when laid out `width` wide, nothing drawn.
std::vector<BoxUnit> box_units(LayoutState& state, const std::vector<FlowBlock>& blocks, float width);
// Draws consecutive units of box_units(blocks, width); the height used.
float layout_box_units(LayoutState& state, const std::vector<FlowBlock>& blocks, std::span<const BoxUnit> units,
                       float x, float top_y, float width);

LayoutStatus paginate_flow(const FlowDocument& document, PdfOutput& output);
// One paragraph per line of a plain text, each a single run formatted as
// `templ`, made as the layout asks for it.
class TextParagraphs : public BlockStream {
 public:
  TextParagraphs(std::string text, TextRun templ);
  const FlowBlock* next() override;

 private:
  std::string text_;
  TextRun template_;
  std::size_t start_ = 0;
  // Two in turn: the block handed out last and the one before it.
  FlowBlock made_[2];
  std::size_t turn_ = 0;
};
TextRun line_break_run(float size);

// The footnotes whose marks lie in `block` (nested blocks included), as
// 0-based indexes, appended to `out`.
void collect_footnotes(const FlowBlock& block, std::vector<std::size_t>& out);
// The marks of one laid-out line.
void collect_footnotes(const ParagraphBlock& paragraph, const LaidOutLine& line, std::vector<std::size_t>& out);
// How much room the page's foot needs beside content `below` high for those
// of `notes` not set yet, at least: all of them where they fit on one page
// with that content, else the first line of the first (a note too tall for
// any page is cut), and none behind notes still going on from a page before.
float footnote_room_needed(LayoutState& state, const std::vector<std::size_t>& notes, float below);
// Sets those of `notes` not set yet at the foot of the current page, under
// content `below` high; what finds no room there goes on on the next pages.
void reserve_footnotes(LayoutState& state, const std::vector<std::size_t>& notes, float below);
// At the top of a fresh page: the notes going on from the page before, at
// least one unit of them, the rest further on.
void continue_footnotes(LayoutState& state);
// Draws the current page's footnotes above its bottom margin and footer,
// never above the top of the page.
void draw_page_footnotes(LayoutState& state);
// The blocks' height when laid out `width` wide, nothing drawn.
float blocks_height(LayoutState& state, const std::vector<FlowBlock>& blocks, float width);

// The line height of a line of natural height `natural` under the paragraph's rule.
float line_height_under_rule(const ParagraphBlock& paragraph, float natural);

}  // namespace kavro::convert
