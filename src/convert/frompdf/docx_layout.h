// One PDF page rebuilt as flowing Word content: paragraphs (alignment,
// indents, list labels, line spacing), tables and picture rows, in reading
// order, a page of columns read one column after the other and the notes
// at the foot of its columns after them all.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "convert/frompdf/conv_pages.h"
#include "ipc/resp.h"

namespace kavro::convert::frompdf {

struct LayoutParagraph {
  std::vector<ipc::Span> runs;
  std::optional<ipc::Span> label;
  bool exact = false;
  float pitch = 0;
  float indent = 0, hanging = 0;
  float first_line = 0;  // how much further in the first line starts
  float line_factor = 1;
  float size = 0;
  float top = 0, bottom = 0, first_height = 0;
  int align = 0;     // 0 left, 1 centred, 2 right, 3 justified; mirrored when `rtl`
  bool rtl = false;  // reads from right to left: indents and alignment count from the right
  // Where a paragraph may run on from one column or page into the next: its
  // first line starts at its column's edge, without an indent or a label;
  // its last line fills its column; that line ends with a word broken by a
  // hyphen.
  bool open_start = false, open_end = false, broken_end = false;
  // Its last line falls a little short of its column's edge, as lines of
  // text set ragged do: it runs on only into text that starts lower-case.
  bool ragged_end = false;
};

struct LayoutTable {
  std::vector<float> widths;
  std::vector<std::vector<int>> aligns;  // from each cell's start: its right edge where `rtl`
  std::vector<std::vector<bool>> rtl;
  // Per cell: how many grid columns it spans; 0 for a column another cell
  // of the row spans.
  std::vector<std::vector<std::size_t>> spans;
  std::vector<std::vector<std::optional<std::uint32_t>>> shading;
  std::vector<std::vector<std::vector<ipc::Span>>> cells;
  std::vector<float> heights;
  std::vector<bool> exact;  // per row: held to its height, or at least that high
  float indent = 0, top = 0, bottom = 0;
};

struct LayoutImages {
  std::vector<std::size_t> images;  // indices into the page's images, by x
  float top = 0, bottom = 0;
};

using LayoutItem = std::variant<LayoutParagraph, LayoutTable, LayoutImages>;

struct PageLayout {
  std::vector<LayoutItem> items;
  float left = 0, right = 0;
};

// Appends the runs of a line that carries a paragraph on. A word broken by
// a hyphen at the line's end joins whole ("tempera-" / "ture"); before a
// capital or a digit the hyphen stays, the word read on where the break
// was `broken` inside a word ("Whitcombe-" / "Hollis"), after a space
// otherwise; any other line joins after a space.
void join_line(std::vector<ipc::Span>& runs, std::vector<ipc::Span> line, bool broken);

// Whether `next`, the first paragraph of a column or a page, carries on
// `last`, the paragraph that ended the one before: the text runs on over
// the break instead of starting a paragraph of its own.
bool carries_on(const LayoutParagraph& last, const LayoutParagraph& next);
// `next` joined to `last`; with `page_break`, a page break ("\f") in the
// text where the page turned, before the word broken there.
void carry_on(LayoutParagraph& last, LayoutParagraph next, bool page_break);

float item_top(const LayoutItem& item);
float item_bottom(const LayoutItem& item);

PageLayout docx_layout(const std::vector<ipc::Block>& blocks, const std::vector<pdf::ConvImage>& images,
                       float page_width);

}  // namespace kavro::convert::frompdf
