// The runs of a Word paragraph: their text, breaks and symbols, the fields
// whose result is the page number or count, and the note references.
#include <charconv>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/word/docx_internal.h"

namespace kavro::convert::docx {

namespace {

// Bounds of one read, each against a hostile document.
// The paragraph and 20 levels of links, fields and wrappers inside it.
constexpr std::size_t kMaxRunDepth = 21;
// Two thousand notes and one: each collected note re-reads a part of the
// notes; the references past it keep their marks.
constexpr std::size_t kMaxCollectedNotes = 2001;
constexpr std::size_t kMaxInstructionBytes = 1000;

// The page-number or page-count mark a field's result gives way to, judged
// by the instruction's first word; none for every other field.
std::optional<char32_t> field_placeholder(std::string_view instruction) {
  while (!instruction.empty() && instruction.front() == ' ') instruction.remove_prefix(1);
  const std::string_view word = instruction.substr(0, instruction.find(' '));
  if (word == "PAGE") return kPageNumberMark;
  if (word == "NUMPAGES" || word == "SECTIONPAGES") return kPageCountMark;
  return std::nullopt;
}

}  // namespace

void Reader::read_run_content(const std::vector<XmlNode>& children, RunContext& context) {
  if (context.depth >= kMaxRunDepth) return;
  ++context.depth;
  for (const XmlNode& node : children) {
    if (!node.is_element) continue;
    const std::string_view name = node.name;
    if (name == "w:r") {
      read_run(node, context);
    } else if (name == "w:hyperlink" || name == "w:ins" || name == "w:moveTo" || name == "w:smartTag" ||
               name == "w:customXml" || name == "w:sdtContent" || name == "w:dir" || name == "w:bdo") {
      read_run_content(node.children, context);
    } else if (name == "w:sdt") {
      if (const XmlNode* content = child(node, "w:sdtContent")) read_run_content(content->children, context);
    } else if (name == "w:fldSimple") {
      if (const auto placeholder = field_placeholder(xml_unescape(attr(node, "w:instr")))) {
        std::string mark;
        base::append_utf8(mark, *placeholder);
        context.runs->push_back(make_run(*context.paragraph_run, mark));
      } else {
        read_run_content(node.children, context);
      }
    } else if (name == "mc:AlternateContent") {
      const XmlNode* choice = child(node, "mc:Choice");
      if (!choice) choice = child(node, "mc:Fallback");
      if (choice) read_run_content(choice->children, context);
    }
  }
  --context.depth;
}

namespace {

// A field's begin, separator or end, or a piece of its instruction: true
// when `item` was one. The separator of a page field puts its mark in `text`.
bool read_field_part(const XmlNode& item, std::vector<OpenField>& fields, std::string& text) {
  const std::string_view n = item.name;
  if (n == "w:fldChar") {
    const std::string_view type = attr(item, "w:fldCharType");
    if (type == "begin") {
      fields.emplace_back();
    } else if (type == "separate" && !fields.empty()) {
      OpenField& field = fields.back();
      field.separated = true;
      if (const auto placeholder = field_placeholder(field.instruction)) {
        field.replaced = true;
        base::append_utf8(text, *placeholder);
      }
    } else if (type == "end" && !fields.empty()) {
      fields.pop_back();
    }
    return true;
  }
  if (n == "w:instrText") {
    if (!fields.empty() && !fields.back().separated) {
      std::string& instruction = fields.back().instruction;
      if (instruction.size() < kMaxInstructionBytes) instruction += xml_text(item.children);
    }
    return true;
  }
  return false;
}

// A symbol character: its code, hexadecimal, in the symbol fonts' private
// use area when below 0x100, mapped to the Unicode character its face draws
// there (a bullet or a look-alike for faces not known here).
std::string symbol_text(std::string_view code, std::string_view font) {
  std::uint32_t value = 0;
  const auto parsed = std::from_chars(code.data(), code.data() + code.size(), value, 16);
  if (parsed.ec != std::errc{} || value == 0 || value >= 0x110000) return {};
  if (value < 0x100) value += 0xF000;
  std::string sym;
  if (const auto known = symbol_font_character(symbol_font_named(font), value)) {
    base::append_utf8(sym, *known);
    return sym;
  }
  base::append_utf8(sym, static_cast<char32_t>(value));
  return base::map_symbol_private_use(sym);
}

}  // namespace

void Reader::flush_text(const RunProps& props, std::string& text, RunContext& context) const {
  if (text.empty()) return;
  context.runs->push_back(make_run(props, std::move(text)));
  text.clear();
}

void Reader::carry(RunContext& context, FlowBlock block) { context.blocks->push_back(std::move(block)); }

void Reader::read_run(const XmlNode& r, RunContext& context) {
  RunProps props = *context.paragraph_run;
  if (const XmlNode* rpr = child(r, "w:rPr")) {
    if (const XmlNode* rs = child(*rpr, "w:rStyle"))
      props = merge_run_props(props, resolve_character_style(attr(*rs, "w:val")));
    RunProps direct;
    read_run_properties(rpr->children, direct, theme_fonts_);
    props = merge_run_props(props, direct);
  }
  std::string text;
  for (const XmlNode& item : r.children) {
    if (!item.is_element) continue;
    if (read_field_part(item, context.fields, text)) continue;
    if (!context.fields.empty() && !context.fields.back().separated) continue;  // instruction part
    if (!context.fields.empty() && context.fields.back().replaced) continue;    // a page field's result
    read_run_item(item, props, text, context);
  }
  flush_text(props, text, context);
}

void Reader::read_run_item(const XmlNode& item, const RunProps& props, std::string& text, RunContext& context) {
  const bool hidden = props.hidden == 1;
  const std::string_view n = item.name;
  if (n == "w:t") {
    if (!hidden) text += map_symbol_font_text(symbol_font_of(props), xml_text(item.children));
  } else if (n == "w:tab" || n == "w:ptab") {
    if (!hidden) text += '\t';
  } else if (n == "w:br") {
    const std::string_view type = attr(item, "w:type");
    if (type == "page") {
      flush_text(props, text, context);
      context.runs->push_back(make_run(props, "\f"));
    } else {
      text += '\n';
    }
  } else if (n == "w:cr") {
    text += '\n';
  } else if (n == "w:noBreakHyphen") {
    text += "\u2011";
  } else if (n == "w:sym") {
    text += symbol_text(attr(item, "w:char"), xml_unescape(attr(item, "w:font")));
  } else if (n == "w:footnoteReference" || n == "w:endnoteReference") {
    flush_text(props, text, context);
    note_reference(item, n == "w:endnoteReference", make_run(props, ""), context);
  } else if (n == "w:pict" || n == "w:object") {
    flush_text(props, text, context);
    read_vml_shape(item, context);
  } else if (n == "w:drawing") {
    flush_text(props, text, context);
    read_drawing(item, context);
  } else if (n == "mc:AlternateContent") {
    flush_text(props, text, context);
    const XmlNode* choice = child(item, "mc:Choice");
    if (!choice) choice = child(item, "mc:Fallback");
    if (choice) {
      for (const XmlNode& inner : choice->children) {
        if (inner.is_element && inner.name == "w:drawing") read_drawing(inner, context);
        if (inner.is_element && inner.name == "w:pict") read_vml_shape(inner, context);
      }
    }
  }
}

void Reader::note_reference(const XmlNode& reference, bool endnote, const TextRun& run, RunContext& context) {
  NoteSeries& series = endnote ? endnote_series_ : footnote_series_;
  const std::string number = format_number(++series.counter, series.format);
  TextRun mark = run;
  mark.text = number;
  if (mark.rise <= 0) {
    mark.rise = 0.33F * run.size;
    mark.size = run.size * 0.65F;
  }
  const auto id = xml_attr(reference.attributes, "w:id");
  const auto& index = endnote ? endnote_by_id_ : footnote_by_id_;
  const auto found = id ? index.find(*id) : index.end();
  const std::size_t collected = footnote_series_.collected.size() + endnote_series_.collected.size();
  if (found == index.end() || collected >= kMaxCollectedNotes) {
    context.runs->push_back(std::move(mark));
    return;
  }
  context.runs->push_back(std::move(mark));
  const std::size_t mark_at = context.runs->size() - 1;
  std::vector<FlowBlock> blocks;
  SectionStarts dropped;
  read_separate_blocks(found->second->children, blocks, nullptr, &dropped);
  // Counted after the read: a note that cites another collects that first.
  if (!endnote) (*context.runs)[mark_at].footnote = static_cast<std::uint32_t>(series.collected.size() + 1);
  series.collected.emplace_back(number, std::move(blocks));
}

}  // namespace kavro::convert::docx
