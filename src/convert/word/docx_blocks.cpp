// The blocks of a Word body, a cell, a header or a note: paragraphs with
// their spacing, numbering and page breaks, and the sections they close.
#include <algorithm>
#include <cmath>
#include <utility>

#include "convert/word/docx_internal.h"

namespace kavro::convert::docx {

namespace {

// Bounds of one read, each against a hostile document.
// The body and 40 levels of cells, wrappers and text boxes inside it.
constexpr std::size_t kMaxBlockDepth = 41;
// Tested before each child of a list, not at each push, so the last element read may still add
// several blocks beyond it.
constexpr std::size_t kMaxBlocksPerList = 300'000;

}  // namespace

// Wrapper elements are opened in place: their children go to the same list with the same cell
// format and section list, as if the wrapper were absent. Elements with no branch here are
// skipped, so deleted or moved-away blocks (w:del, w:moveFrom) do not appear while inserted ones
// do.
void Reader::read_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                         SectionStarts* sections) {
  // The depth is a member, so it also counts levels entered through other methods that come back
  // here. Content nested deeper is left out without an error.
  if (depth_ >= kMaxBlockDepth) return;
  ++depth_;
  for (const XmlNode& node : children) {
    if (!node.is_element || out.size() >= kMaxBlocksPerList) continue;
    const std::string_view name = node.name;
    if (name == "w:p") {
      read_paragraph(node, out, cell, sections);
    } else if (name == "w:tbl") {
      read_table(node, out);
      // A table separates its neighbours: the paragraph below it keeps its space before even when
      // it has the same style as the one above.
      previous_paragraph_.reset();
    } else if (name == "w:sdt") {
      if (const XmlNode* content = child(node, "w:sdtContent")) read_blocks(content->children, out, cell, sections);
    } else if (name == "w:customXml" || name == "w:ins" || name == "w:moveTo" || name == "w:smartTag" ||
               name == "w:sdtContent") {
      read_blocks(node.children, out, cell, sections);
    } else if (name == "mc:AlternateContent") {
      // Only one branch is read, since both describe the same content and would show it twice.
      // Fallback serves when there is no Choice.
      const XmlNode* choice = child(node, "mc:Choice");
      if (!choice) choice = child(node, "mc:Fallback");
      if (choice) read_blocks(choice->children, out, cell, sections);
    }
  }
  --depth_;
}

void Reader::read_separate_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out,
                                  const TableFormat* cell, SectionStarts* sections) {
  auto saved = std::exchange(previous_paragraph_, std::nullopt);
  read_blocks(children, out, cell, sections);
  previous_paragraph_ = std::move(saved);
}

// Layers are merged from weakest to strongest, starting at the document defaults and ending with
// the paragraph's direct formatting. In a cell, the place of the table's format depends on the
// style: a paragraph that names a non-default style puts that style over the table's format, while
// one with no style, or the default one, lets the table's format win.
StyleProps Reader::paragraph_style(std::optional<std::string_view> style_id, const StyleProps& direct,
                                   const TableFormat* cell) const {
  StyleProps effective = defaults_;
  if (cell) {
    StyleProps cell_layer{cell->paragraph, {}};
    StyleProps cell_run{{}, cell->run};
    // With no default style known, any style id counts as named.
    const bool named = style_id && (!default_paragraph_style_ || *style_id != *default_paragraph_style_);
    if (named) {
      effective = merge_style_props(effective, cell_layer);
      effective = merge_style_props(effective, cell_run);
      effective = merge_style_props(effective, resolve_paragraph_style(style_id));
    } else {
      effective = merge_style_props(effective, resolve_paragraph_style(style_id));
      effective = merge_style_props(effective, cell_layer);
      effective = merge_style_props(effective, cell_run);
    }
  } else {
    effective = merge_style_props(effective, resolve_paragraph_style(style_id));
  }
  return merge_style_props(effective, direct);
}

namespace {

// The paragraph's own layout, before contextual spacing and numbering.
ParagraphBlock lay_out_paragraph(const ParagraphProps& pp) {
  ParagraphBlock paragraph;
  paragraph.tab_stops = pp.tab_stops;
  // An absent indent is 0; the clamp keeps extreme values from pushing the text far off the page.
  paragraph.left_indent = std::clamp(pp.indent_left.value_or(0), -600.0F, 1500.0F);
  paragraph.right_indent = std::clamp(pp.indent_right.value_or(0), -600.0F, 1500.0F);
  paragraph.first_line_indent = pp.first_line.value_or(0);
  // Automatic spacing replaces an explicit value with a fixed 14 points, and the same holds for
  // the space after.
  paragraph.space_before = pp.before_autospacing == 1 ? 14 : pp.space_before.value_or(0);
  paragraph.space_after = pp.after_autospacing == 1 ? 14 : pp.space_after.value_or(0);
  paragraph.line_rule = pp.line_rule.value_or(0);
  // A line value is used only together with its rule; without one the spacing is 1.0.
  paragraph.line_value = pp.line_rule ? pp.line_value : 1.0F;
  paragraph.keep_with_next = pp.keep_with_next == 1;
  paragraph.alignment = pp.alignment == 255 ? 0 : pp.alignment;
  paragraph.right_to_left = pp.right_to_left == 1;
  paragraph.top_border = to_border(pp.top_border);
  paragraph.bottom_border = to_border(pp.bottom_border);
  if (pp.shading_state == 1) paragraph.shading = pp.shading;
  return paragraph;
}

}  // namespace

void Reader::number_paragraph(const ParagraphProps& props, const StyleProps& direct, const RunProps& mark,
                              ParagraphBlock& paragraph) {
  // Number id "0" is how a paragraph switches off numbering that its style would give it.
  if (!props.numbering || props.numbering->num_id.empty() || props.numbering->num_id == "0") return;
  float left = paragraph.left_indent;
  // A hanging indent is a negative first-line indent, so the sign is turned here and turned back
  // below. A level with left 36 and hanging 18 ends as left_indent 36 and first_line_indent -18.
  float hanging = -paragraph.first_line_indent;
  // Only indents written on the paragraph itself beat those of the list level; indents from its
  // style do not. The label is made in both cases.
  const bool own_indent = direct.paragraph.indent_left.has_value() || direct.paragraph.first_line.has_value();
  paragraph.label = numbering_label(*props.numbering, mark, left, hanging, paragraph.label_suffix);
  if (!own_indent) {
    paragraph.left_indent = left;
    paragraph.first_line_indent = -hanging;
  }
}

bool Reader::emit_paragraph(const XmlNode& p, ParagraphBlock paragraph, const RunProps& run,
                            std::vector<FlowBlock>& out) {
  std::vector<FlowBlock> carried;
  // The context points into paragraph.runs and carried, so both must stay in place until
  // read_run_content returns.
  RunContext context{&run, &paragraph.runs, &carried, {}, 0};
  read_run_content(p.children, context);

  // Page breaks inside the runs split the paragraph where they stand.
  std::vector<TextRun> runs = std::move(paragraph.runs);
  // A moved-from vector has no guaranteed content, and the paragraph now serves as the template
  // for the pieces, so its runs must start empty.
  paragraph.runs.clear();
  bool first_piece = true;
  for (TextRun& text_run : runs) {
    if (text_run.text == "\f") {
      // A numbered paragraph with the runs "A", a break and "B" becomes a labelled piece with "A",
      // a page break, and a piece with "B" that has neither label nor space before.
      ParagraphBlock piece = paragraph;
      if (!first_piece) piece.label.reset();
      out.push_back(FlowBlock{std::move(piece)});
      out.push_back(FlowBlock{PageBreak{}});
      paragraph.runs.clear();
      paragraph.space_before = 0;
      first_piece = false;
      continue;
    }
    paragraph.runs.push_back(std::move(text_run));
  }
  if (!first_piece) paragraph.label.reset();
  // A paragraph that holds nothing but drawings would add an empty line above them, so it is
  // dropped. One with neither text nor drawings is kept, as it is a blank line in the source.
  const bool only_drawings = paragraph.runs.empty() && !carried.empty() && !paragraph.label;
  if (!only_drawings) out.push_back(FlowBlock{std::move(paragraph)});
  for (FlowBlock& block : carried) out.push_back(std::move(block));
  return carried.empty();
}

void Reader::read_paragraph(const XmlNode& p, std::vector<FlowBlock>& out, const TableFormat* cell,
                            SectionStarts* sections) {
  const XmlNode* ppr = child(p, "w:pPr");
  std::optional<std::string_view> style_id;
  StyleProps direct;
  RunProps mark;
  if (ppr) {
    if (const XmlNode* ps = child(*ppr, "w:pStyle")) style_id = attr(*ps, "w:val");
    read_style_paragraph_part(ppr->children, direct.paragraph);
    if (const XmlNode* rpr = child(*ppr, "w:rPr")) read_run_properties(rpr->children, mark, theme_fonts_);
  }
  const StyleProps effective = paragraph_style(style_id, direct, cell);
  const ParagraphProps& pp = effective.paragraph;

  // Ignored inside a table cell, where a page break would land among the cell's own blocks.
  if (pp.page_break_before == 1 && !cell) out.push_back(FlowBlock{PageBreak{}});

  ParagraphBlock paragraph = lay_out_paragraph(pp);
  // The paragraph mark's own formatting reaches the mark run and the list label, but not the text,
  // whose runs start from effective.run.
  const RunProps mark_props = merge_run_props(effective.run, mark);
  paragraph.mark_run = make_run(mark_props, "");
  const bool contextual = pp.contextual_spacing == 1;
  std::optional<std::string> style_key;
  if (style_id) style_key = std::string(*style_id);
  // previous_paragraph_ is set only by paragraphs that ask for contextual spacing themselves, so
  // both neighbours must ask for it. Two paragraphs that name no style also match. With 8 points
  // after the first and 8 before the second, the gap becomes 0.
  if (contextual && previous_paragraph_ && *previous_paragraph_ == style_key) {
    if (!out.empty()) {
      // The last block may be something else, such as the page break added above; then only this
      // paragraph's own space is removed.
      if (auto* before = std::get_if<ParagraphBlock>(&out.back().value)) before->space_after = 0;
    }
    paragraph.space_before = 0;
  }
  number_paragraph(pp, direct, mark_props, paragraph);

  const bool carried_nothing = emit_paragraph(p, std::move(paragraph), effective.run, out);
  // Blocks carried by drawings stand between this paragraph and the next, so they end the
  // neighbourhood just as a paragraph without contextual spacing does.
  if (contextual && carried_nothing) {
    previous_paragraph_ = std::move(style_key);
  } else {
    previous_paragraph_.reset();
  }

  // Section properties on a paragraph close the section that it ends. Cells and headers pass no
  // section list, so theirs are ignored.
  if (ppr && sections) {
    if (const XmlNode* sect = child(*ppr, "w:sectPr")) {
      // This points into the vector, so read_section must finish with it before emplace_back,
      // which may move the elements.
      const FlowSection* previous = sections->empty() ? nullptr : &sections->back().second;
      FlowSection section = read_section(*sect, previous);
      // The stored index is one past the last block of this paragraph, so it must be taken after
      // emit_paragraph.
      sections->emplace_back(out.size(), std::move(section));
    }
  }
}

// Gives null when the id is unknown, the part cannot be read or it has no root element. The
// relationships and folder are swapped for the duration of the read, and no return may come
// between the swap and the restore, or the rest of the body would resolve its ids against the
// header.
SharedBlocks Reader::read_header_part(std::string_view id) {
  const auto target = relationships_.find(std::string(id));
  if (target == relationships_.end()) return nullptr;
  const std::string name = resolve_part_target(folder_, target->second);
  const auto text = read_part(name);
  if (!text) return nullptr;
  const XmlNode root = build_xml_tree(*text);
  const XmlNode* top = nullptr;
  for (const XmlNode& node : root.children) {
    if (node.is_element) {
      top = &node;
      break;
    }
  }
  if (!top) return nullptr;
  // Pictures of a header are named by the header's own relationships.
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  Relationships saved_relationships = std::move(relationships_);
  std::string saved_folder = std::move(folder_);
  // For "word/header1.xml" this reads "word/_rels/header1.xml.rels".
  relationships_ = read_relationships(package_, folder + "/_rels/" + file + ".rels");
  folder_ = folder;
  auto blocks = std::make_shared<std::vector<FlowBlock>>();
  read_separate_blocks(top->children, *blocks, nullptr, nullptr);
  relationships_ = std::move(saved_relationships);
  folder_ = std::move(saved_folder);
  return blocks;
}

FlowSection Reader::read_section(const XmlNode& sect, const FlowSection* previous) {
  FlowSection section;
  if (previous) {
    section = FlowSection{};
    // Page size, margins and headers carry over from the section before; columns, title page,
    // break type and page number start do not. The header blocks are shared, not copied.
    section.page_width = previous->page_width;
    section.page_height = previous->page_height;
    section.margin_left = previous->margin_left;
    section.margin_right = previous->margin_right;
    section.margin_top = previous->margin_top;
    section.margin_bottom = previous->margin_bottom;
    section.header_distance = previous->header_distance;
    section.footer_distance = previous->footer_distance;
    section.header_default = previous->header_default;
    section.header_first = previous->header_first;
    section.header_even = previous->header_even;
    section.footer_default = previous->footer_default;
    section.footer_first = previous->footer_first;
    section.footer_even = previous->footer_even;
  }
  for (const XmlNode& item : sect.children) {
    if (!item.is_element) continue;
    const std::string_view n = item.name;
    if (n == "w:pgSz") {
      const auto w = attr_float(item.attributes, "w:w");
      const auto h = attr_float(item.attributes, "w:h");
      // Sizes come in twentieths of a point, so 12240 is 612 points. Both sides must lie between
      // 150 and 14400 points, or the size already held stays.
      const auto fits = [](std::optional<float> v) { return v && *v / 20 >= 150 && *v / 20 <= 14400; };
      if (fits(w) && fits(h)) {
        section.page_width = *w / 20;
        section.page_height = *h / 20;
      }
    } else if (n == "w:pgMar") {
      // Missing values take the defaults, not the previous section's.
      const auto margin = [&](std::string_view name, float fallback, float limit) {
        // A negative margin counts by its absolute value: -1440 gives 72 points.
        const auto v = attr_float(item.attributes, name);
        return v ? std::min(std::fabs(*v) / 20, limit) : fallback;
      };
      section.margin_left = margin("w:left", 72, 1000) + margin("w:gutter", 0, 1000);
      section.margin_right = margin("w:right", 72, 1000);
      section.margin_top = margin("w:top", 72, 1000);
      section.margin_bottom = margin("w:bottom", 72, 1000);
      section.header_distance = margin("w:header", 36, 400);
      section.footer_distance = margin("w:footer", 36, 400);
    } else if (n == "w:cols") {
      const std::uint64_t count = attr_unsigned(item.attributes, "w:num").value_or(1);
      // At least one column, even for a count of 0, and at most six; the space between them
      // defaults to 720 twentieths, or 36 points.
      section.columns = std::clamp<std::uint64_t>(count, 1, 6);
      section.column_space = std::clamp(attr_float(item.attributes, "w:space").value_or(720) / 20, 0.0F, 300.0F);
    } else if (n == "w:titlePg") {
      section.title_page = word_on_off(item.attributes);
    } else if (n == "w:type") {
      // An element without a value also starts a new page, as only "continuous" does not.
      section.new_page = attr(item, "w:val") != "continuous";
    } else if (n == "w:pgNumType") {
      if (const auto start = attr_unsigned(item.attributes, "w:start")) section.page_number_start = *start;
    } else if (n == "w:headerReference" || n == "w:footerReference") {
      const std::string_view type = attr(item, "w:type");
      SharedBlocks blocks = read_header_part(attr(item, "r:id"));
      const bool header = n == "w:headerReference";
      SharedBlocks& slot = type == "first"  ? (header ? section.header_first : section.footer_first)
                           : type == "even" ? (header ? section.header_even : section.footer_even)
                                            : (header ? section.header_default : section.footer_default);
      // A reference that could not be read stores null, so it clears the inherited header instead
      // of keeping it.
      slot = std::move(blocks);
    }
  }
  // Checked after all elements, since size and margins may come in either order. A page 612 wide
  // with margins of 300 each leaves 12 points, under the 72 required, so both become 36 and 540
  // remain. The smallest accepted page, 150, still leaves 78.
  if (section.page_width - section.margin_left - section.margin_right < 72) {
    section.margin_left = 36;
    section.margin_right = 36;
  }
  if (section.page_height - section.margin_top - section.margin_bottom < 72) {
    section.margin_top = 36;
    section.margin_bottom = 36;
  }
  return section;
}

}  // namespace kavro::convert::docx
