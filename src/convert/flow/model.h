// The flow document: what a word-processing document or a plain-text file
// becomes before layout. Sections of blocks; blocks nest (table cells, text
// boxes, headers and footers hold blocks again). Lengths are points (32-bit
// floats); the readers build it whole, the paginator only reads it (a
// section's streamed blocks excepted, which it draws as it goes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/paper.h"
#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/drawingml/preset_shape.h"
#include "convert/flow/text_run.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

struct DecodedImage;
struct ChartSpec;  // the chart reader's record, shared by the drawings that show it
struct FlowBlock;

struct TabStop {
  std::int32_t leader = -1;  // a character code, -1 none
  float position = 0;        // from the text area's left edge
  std::uint8_t kind = 0;     // 0 left, 1 centre, 2 right, 3 decimal, 9 clear
};

struct Border {
  bool present = false;
  Rgb color;
  float width = 0;
  float space = 0;
};

struct ParagraphBlock {
  std::vector<TextRun> runs;
  std::vector<TabStop> tab_stops;  // sorted by position
  TextRun mark_run;                // the paragraph mark's formatting, empty text
  std::optional<TextRun> label;    // numbering label: text and formatting
  std::uint8_t label_suffix = 0;   // 0 tab, 1 space, 2 nothing
  Border top_border;
  Border bottom_border;
  std::optional<Rgb> shading;
  std::uint32_t line_rule = 0;  // 0 auto (multiple), 1 exact, 2 at least
  float line_value = 1.0f;
  float left_indent = 0;
  float right_indent = 0;
  float first_line_indent = 0;  // negative: hanging
  float space_before = 0;
  float space_after = 0;
  bool keep_with_next = false;
  std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justify
  // The paragraph's own direction, which turns its alignment (left is its
  // start); none where the producer gives none: each line's first letter
  // decides then.
  std::optional<bool> right_to_left;
};

// The width a table or a cell asks for: in points, or as a share of the
// width that holds it (the page's text for a table, the table for a cell).
struct PreferredWidth {
  float points = 0;    // > 0 when given in points
  float fraction = 0;  // > 0 when given as a share
};

struct TableCell {
  std::vector<FlowBlock> blocks;
  PreferredWidth width;
  std::optional<Rgb> shading;
  Border top;
  Border left;
  Border bottom;
  Border right;
  std::uint64_t grid_span = 1;
  float margin_top = 0;
  float margin_left = 0;
  float margin_bottom = 0;
  float margin_right = 0;
  std::uint8_t vertical_merge = 0;  // 0 none, 1 restart, 2 continue
  std::uint8_t vertical_align = 0;  // 0 top, 1 centre, 2 bottom
};

struct TableRow {
  std::vector<TableCell> cells;
  float height = 0;
  std::uint8_t height_rule = 2;  // 0 at least, 1 exact, 2 no height
  bool header = false;
};

struct TableBlock {
  std::vector<float> grid;
  PreferredWidth width;
  std::vector<TableRow> rows;
  float indent = 0;
  std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right
};

struct DrawingLine {
  Rgb color;
  float width = 0;
  LineStyle style;
};

struct DrawingItem {
  enum class TextAnchor : std::uint8_t { top, centre, bottom };
  std::string geometry = "rect";  // a picture is clipped to it
  ShapeAdjust adjust;
  std::vector<FlowBlock> text;
  std::optional<Rgb> fill;
  float inset_left = 0;
  float inset_top = 0;
  float inset_right = 0;
  float inset_bottom = 0;
  std::shared_ptr<const DecodedImage> picture;
  PictureCrop crop;
  std::optional<DrawingLine> line;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool flip_horizontal = false;
  bool flip_vertical = false;
  float rotation = 0;  // degrees clockwise about the box's centre, text included
  TextAnchor text_anchor = TextAnchor::top;
};

struct ImageBlock {
  std::vector<DrawingItem> items;
  float width = 0;
  float height = 0;
  std::uint8_t alignment = 0;  // of the paragraph holding it
};

struct Wrap {
  std::uint8_t kind = 0;  // 0 around, 1 top and bottom
  float top = 0;
  float bottom = 0;
  float left = 0;
  float right = 0;
};

struct FloatingObject {
  std::vector<DrawingItem> items;
  std::string horizontal_relative;
  std::string horizontal_align;
  std::string vertical_relative;
  std::string vertical_align;
  std::optional<float> horizontal_offset;
  std::optional<float> vertical_offset;
  std::optional<Wrap> wrap;  // none: text ignores the object
  float width = 0;
  float height = 0;
  bool behind_text = false;
  // The file's drawing order within its layer (behind or in front of the
  // text): higher paints later; equal ones in document order.
  std::int64_t z_order = 0;
};

struct ChartBlock {
  std::shared_ptr<const ChartSpec> chart;
  float width = 50;
  float height = 50;
  std::uint8_t alignment = 0;
};

struct PageBreak {};
struct ColumnBreak {};

struct FlowBlock {
  std::variant<ParagraphBlock, TableBlock, ImageBlock, FloatingObject, ChartBlock, PageBreak, ColumnBreak> value;
};

using SharedBlocks = std::shared_ptr<const std::vector<FlowBlock>>;

// Blocks made one at a time as the layout asks for them (the lines of a
// plain-text file), so that only those of the page being laid out exist.
class BlockStream {
 public:
  virtual ~BlockStream() = default;
  // The next block, null after the last. A block stays valid until two more
  // have been asked for.
  virtual const FlowBlock* next() = 0;
};

struct FlowSection {
  std::optional<std::uint64_t> page_number_start;
  std::vector<FlowBlock> blocks;
  std::shared_ptr<BlockStream> streamed_blocks;  // after `blocks`, when set
  float page_width = base::rounded_points(base::kA4WidthPoints, 1);
  float page_height = base::rounded_points(base::kA4HeightPoints, 1);
  float margin_left = 72;
  float margin_right = 72;
  float margin_top = 72;
  float margin_bottom = 72;
  float header_distance = 36;
  float footer_distance = 36;
  std::uint64_t columns = 1;
  float column_space = 36;
  SharedBlocks header_default;
  SharedBlocks header_first;
  SharedBlocks header_even;
  SharedBlocks footer_default;
  SharedBlocks footer_first;
  SharedBlocks footer_even;
  bool new_page = true;
  bool title_page = false;
};

struct FlowDocument {
  std::vector<FlowSection> sections;
  std::vector<FlowBlock> notes;  // the endnotes, after the body
  // Each footnote's blocks, at the foot of the page that cites it.
  std::vector<std::vector<FlowBlock>> footnotes;
  std::optional<Rgb> page_background;
  float default_tab_stop = 36;
  bool even_and_odd_headers = false;
};

}  // namespace kavro::convert
