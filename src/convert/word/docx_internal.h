// The Word reader's state and the helpers its files share: the document and
// its parts (docx_reader.cpp), blocks and sections (docx_blocks.cpp), tables
// (docx_tables.cpp), runs and fields (docx_runs.cpp), pictures and shapes
// (docx_shapes.cpp). The state lives for one read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/common/symbol_fonts.h"
#include "convert/flow/model.h"
#include "convert/flow/paragraph_props.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"
#include "convert/word/run_props.h"
#include "ipc/error.h"

namespace kavro::convert::docx {

// Style chains longer than this are cut, against a loop of basedOn links; no
// real style sheet bases a style on more than a dozen others.
inline constexpr std::size_t kMaxStyleChain = 13;

// `n` in a list or note number format: decimal digits for any format not
// known here.
std::string format_number(std::uint32_t n, std::string_view format);

std::optional<float> attr_float(std::string_view attrs, std::string_view name);
std::optional<std::uint64_t> attr_unsigned(std::string_view attrs, std::string_view name);
inline const XmlNode* child(const XmlNode& node, std::string_view name) { return xml_child(node.children, name); }
inline std::string_view attr(const XmlNode& node, std::string_view name) {
  return xml_attr(node.attributes, name).value_or("");
}
inline bool is_white(const Rgb& c) { return c.r >= 1 && c.g >= 1 && c.b >= 1; }
// The symbol face a run is set in, when it is one.
inline SymbolFont symbol_font_of(const RunProps& props) {
  return props.font ? symbol_font_named(font_family_name(props.font->second)) : SymbolFont::none;
}
inline Border to_border(const BorderLine& line) { return Border{line.state == 1, line.color, line.width, line.space}; }

struct NumberingLevel {
  std::string format = "decimal";
  std::string text;
  std::uint32_t start = 1;
  std::optional<float> left;
  std::optional<float> hanging;
  RunProps run;
  std::uint8_t suffix = 0;  // 0 tab, 1 space, 2 nothing
};

struct NumberingInstance {
  std::string abstract_id;
  std::map<std::uint32_t, std::uint32_t> start_overrides;
  std::map<std::uint32_t, NumberingLevel> level_overrides;  // levels the list redefines
};

struct CellBorders {
  std::array<BorderLine, 6> edges;  // top, left, bottom, right, inside horizontal, inside vertical
};

using CellMargins = std::array<std::optional<float>, 4>;  // top, left, bottom, right

struct TableFormat {
  ParagraphProps paragraph;
  RunProps run;
  std::uint8_t shading_state = 2;
  Rgb shading;
  CellBorders borders;
};

struct TableStyle {
  TableFormat base;
  std::optional<std::string> based_on;
  CellMargins margins;
  CellBorders borders;
};

// What every cell of one table starts from.
struct TableLook {
  TableFormat format;  // of the table's style
  CellBorders borders;
  CellMargins margins;
};

// Where a cell stands, for the table's outer and inside borders.
struct CellPlace {
  bool first_row = false;
  bool last_row = false;
  bool first_cell = false;
  bool last_cell = false;
};

struct ParagraphStyle {
  StyleProps props;
  std::optional<std::string> based_on;
};

void read_border_set(const XmlNode& node, CellBorders& set);
void read_cell_margins(const XmlNode& node, CellMargins& margins);

// Boxes from the drawing's top-left corner, points, y downward.
struct DrawingBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A group's child space mapped onto its box.
struct GroupTransform {
  DrawingBox box;
  float child_x = 0;
  float child_y = 0;
  float scale_x = 1;
  float scale_y = 1;
};

struct OpenField {
  std::string instruction;
  bool separated = false;
  bool replaced = false;  // PAGE and NUMPAGES: the result is the placeholder
};

using SectionStarts = std::vector<std::pair<std::size_t, FlowSection>>;

class Reader {
 public:
  explicit Reader(const OoxmlPackage& package) : package_(package) {}

  std::expected<FlowDocument, ipc::EngineError> read();

 private:
  // Parts.
  std::optional<std::string> read_part(std::string_view name) { return read_part_text(package_, name); }
  void read_side_parts(FlowDocument& document);
  void read_styles(const std::optional<std::string>& part);
  void read_numbering(const std::optional<std::string>& part);
  NumberingLevel read_numbering_level(const XmlNode& lvl) const;
  void read_settings(const std::optional<std::string>& part, FlowDocument& document);
  void read_note_formats(const XmlNode& note_properties_parent);
  void label_notes(FlowDocument& document);

  // Blocks.
  void read_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                   SectionStarts* sections);
  // Content apart from the flow around it (cells, headers, notes, text
  // boxes): contextual spacing reaches neither into it nor out of it.
  void read_separate_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                            SectionStarts* sections);
  void read_paragraph(const XmlNode& p, std::vector<FlowBlock>& out, const TableFormat* cell, SectionStarts* sections);
  StyleProps paragraph_style(std::optional<std::string_view> style_id, const StyleProps& direct,
                             const TableFormat* cell) const;
  void number_paragraph(const ParagraphProps& props, const StyleProps& direct, const RunProps& mark,
                        ParagraphBlock& paragraph);
  // The paragraph's runs into `out`, split at the page breaks among them,
  // with the blocks its drawings carry after it. False when it carried
  // blocks.
  bool emit_paragraph(const XmlNode& p, ParagraphBlock paragraph, const RunProps& run, std::vector<FlowBlock>& out);
  FlowSection read_section(const XmlNode& sect, const FlowSection* previous);
  SharedBlocks read_header_part(std::string_view id);

  // Tables.
  void read_table(const XmlNode& tbl, std::vector<FlowBlock>& out);
  TableStyle table_style(std::string_view id) const;
  TableRow read_table_row(const XmlNode& tr, const TableLook& look, bool first_row, bool last_row);
  TableCell read_table_cell(const XmlNode& tc, const TableLook& look, const CellPlace& place);

  // Runs.
  struct RunContext {
    const RunProps* paragraph_run;
    std::vector<TextRun>* runs;
    std::vector<FlowBlock>* blocks;
    std::vector<OpenField> fields;
    std::size_t depth = 0;
  };
  void read_run_content(const std::vector<XmlNode>& children, RunContext& context);
  void read_run(const XmlNode& r, RunContext& context);
  // One element of a run's visible content: text into `text`, or the run's
  // text so far flushed before a mark or a drawing.
  void read_run_item(const XmlNode& item, const RunProps& props, std::string& text, RunContext& context);
  void flush_text(const RunProps& props, std::string& text, RunContext& context) const;
  // A block a drawing in the run puts after the paragraph. Out of line, in
  // docx_runs.cpp: GCC 12 warns falsely of the block's other alternatives
  // when the push is inlined into the drawing readers.
  static void carry(RunContext& context, FlowBlock block);
  void note_reference(const XmlNode& reference, bool endnote, const TextRun& run, RunContext& context);

  // Drawings.
  void read_drawing(const XmlNode& drawing, RunContext& context);
  void read_vml_shape(const XmlNode& container, RunContext& context);
  std::optional<DrawingItem> read_vml_item(const XmlNode& shape, float width, float height);
  void read_wps_shape(const XmlNode& element, const DrawingBox& frame_box, const std::optional<GroupTransform>& group,
                      std::vector<DrawingItem>& items, std::size_t depth);
  void read_picture(const XmlNode& element, const DrawingBox& box, std::vector<DrawingItem>& items);
  DrawingItem read_shape(const XmlNode& element, const DrawingBox& box);

  // Formatting.
  StyleProps resolve_paragraph_style(std::optional<std::string_view> id) const;
  RunProps resolve_character_style(std::string_view id) const;
  TextRun make_run(const RunProps& props, std::string text) const;
  std::optional<TextRun> numbering_label(const NumberingRef& ref, const RunProps& mark, float& left, float& hanging,
                                         std::uint8_t& suffix);

  std::optional<std::shared_ptr<const DecodedImage>> load_image(std::string_view id);

  const OoxmlPackage& package_;
  ThemeFonts theme_fonts_;
  ThemeColors theme_colors_;
  StyleProps defaults_;
  std::map<std::string, ParagraphStyle, std::less<>> paragraph_styles_;
  std::map<std::string, std::pair<RunProps, std::optional<std::string>>, std::less<>> character_styles_;
  std::map<std::string, TableStyle, std::less<>> table_styles_;
  std::optional<std::string> default_paragraph_style_;
  std::optional<std::string> default_table_style_;
  std::map<std::string, std::vector<NumberingLevel>, std::less<>> abstracts_;
  std::map<std::string, NumberingInstance, std::less<>> instances_;
  std::map<std::string, std::array<std::uint32_t, 9>, std::less<>> counters_;
  std::map<std::string, std::array<bool, 9>, std::less<>> counters_started_;
  std::string folder_;
  Relationships relationships_;
  PartFinder finder_;
  // Notes parts are parsed once per document: a text that refers to
  // thousands of notes must not make the reader parse them again each time.
  std::string footnotes_text_;
  std::string endnotes_text_;
  XmlNode footnotes_;
  XmlNode endnotes_;
  std::map<std::string, const XmlNode*, std::less<>> footnote_by_id_;
  std::map<std::string, const XmlNode*, std::less<>> endnote_by_id_;
  // Footnotes and endnotes count apart, each shown in its own number format.
  struct NoteSeries {
    std::string format;
    std::uint32_t counter = 0;
    std::vector<std::pair<std::string, std::vector<FlowBlock>>> collected;  // label, blocks
  };
  NoteSeries footnote_series_{"decimal"};
  NoteSeries endnote_series_{"lowerRoman"};
  std::uint64_t image_bytes_ = 0;
  std::size_t depth_ = 0;
  // The last paragraph read, for contextual spacing: nothing when reset, else
  // the style id it named (none when it named no style).
  std::optional<std::optional<std::string>> previous_paragraph_;
};

}  // namespace kavro::convert::docx
