// The page analysis the three office writers share: rows of blocks, table
// columns, styled runs of a block, list markers, and the float ordering and
// unit conversions they all sort and measure with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"

namespace kavro::convert::frompdf {

using ipc::Block;
using ipc::Span;

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
bool total_less(float a, float b);

// A stable ascending sort by a float key (or a pair of keys) in total order.
template <class T, class Key>
void sort_by_key(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return total_less(key(a), key(b)); });
}
template <class T, class First, class Second>
void sort_by_keys(std::vector<T>& items, First first, Second second) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    if (total_less(first(a), first(b))) return true;
    if (total_less(first(b), first(a))) return false;
    return total_less(second(a), second(b));
  });
}
// The element at n / 2 of the values sorted in total order; `empty` when none.
float median_of(std::vector<float> values, float empty);

// Nearest integer, halves away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t nearest_i32(double value);
// Points to twentieths of a point (rounded) and to EMU (truncated).
std::int32_t twips(float points);
std::int64_t emu(float points);

struct ColumnRange {
  float start = 0, end = 0;
};

using Row = std::vector<const Block*>;

// Blocks (sorted by y, then x) grouped into rows; each row ordered by x.
std::vector<Row> group_rows(const std::vector<const Block*>& blocks);

// Table columns that the rows' blocks line up in, ordered by start, at most 60.
std::vector<ColumnRange> table_grid(const std::vector<Row>& rows);

// Columns between `bounds` (column c runs from bounds[c] to bounds[c + 1]),
// first to last.
struct ColumnSpan {
  std::size_t first = 0, last = 0;
};
// The columns each block of a row covers (blocks in `row` order, each at
// its `homes` column): its own, and each neighbouring column the row leaves
// empty that its text reaches well into, or that its text crosses into and
// sits better centred with (a heading set over the two columns below it).
// Of two blocks that could take an empty column, the one whose text lies
// over it, centred with it, takes it.
std::vector<ColumnSpan> row_spans(const std::vector<const Block*>& row, const std::vector<float>& bounds,
                                  const std::vector<std::size_t>& homes);
// Whether a block spread over several columns sits about their middle.
bool centred_over(const Block& block, const std::vector<float>& bounds, ColumnSpan span);

// A PDF font's family as an office reader can find it. PDF fonts carry
// PostScript names ("TimesNewRoman", "NimbusMonL", TeX's "CMR10") that no
// reader knows: it would fall back to a wide default face, and the text would
// no longer fit the source's lines and pages. Known names become the standard
// family they stand for, with the weight and slant that TeX's names spell;
// other names stay as they are.
struct ReaderFont {
  std::string family;
  bool bold = false;
  bool italic = false;
};
ReaderFont reader_font(std::string_view family);

// Whether the block's text ends with the mark PDFium reads a hyphen that
// breaks a word at a line's end as (pdf::kLineEndHyphen): "tempera\x02" /
// "ture", and a compound broken after its own hyphen, "Whitcombe\x02" /
// "Hollis", alike; or with a soft hyphen drawn there.
bool ends_with_line_end_hyphen(const Block& block);

// The block's text as styled runs in reading order (a right-to-left line
// was drawn backwards), families as readers find them, a hyphen that ends
// a line as the hyphen it shows; never empty.
std::vector<Span> block_runs(const Block& block);
// The blocks of one line (left to right, as drawn) as styled runs in the
// line's reading order: right-to-left stretches are read the other way
// whatever the line's direction, across blocks too. Blocks stand apart by
// a space, or by two where more than an em parts them (a wide gap of the
// source stays visible).
std::vector<Span> line_runs(const std::vector<const Block*>& blocks, bool right_to_left);
// The text of block_runs.
std::string reading_text(const Block& block);
// Whether the block's line reads from right to left.
bool reads_right_to_left(const Block& block);

// Symbol-font private-use characters made into their ordinary look-alikes,
// for texts that hold a private-use character at all.
std::string map_private_use_text(std::string_view text);

// A bullet, "1.", "a)", "iv." and the like.
bool list_marker(std::string_view token);

// Appends `run`, merged into the last run when it has the same look.
void push_run(std::vector<Span>& runs, Span run);

// The font's natural line height as a multiple of its size.
float family_line_factor(std::string_view family);

float sum_widths(const std::vector<std::size_t>& indices, const std::vector<Block>& blocks);
void sort_by_position(std::vector<std::size_t>& indices, const std::vector<Block>& blocks);

}  // namespace kavro::convert::frompdf
