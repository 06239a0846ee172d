// One pass over the parts of a Word package. The reader state lives for one
// read; every helper below takes it.
#include "convert/word/docx_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/chart/chart.h"
#include "convert/drawingml/color.h"
#include "convert/drawingml/line_style.h"
#include "convert/drawingml/placement.h"
#include "convert/ooxml/theme.h"
#include "convert/ooxml/xml.h"
#include "convert/pdfout/page_builder.h"
#include "convert/word/labels.h"
#include "convert/word/run_props.h"
#include "convert/word/vml.h"

namespace kavro::convert {

namespace {

// Bounds of one read, each against a hostile document.
constexpr std::size_t kMaxBlockDepth = 41;
constexpr std::size_t kMaxRunDepth = 21;
constexpr std::size_t kMaxBlocksPerList = 300'000;
constexpr std::size_t kMaxStyleChain = 13;
constexpr std::size_t kMaxNumberingLevels = 9;
constexpr std::size_t kMaxLevelTextChars = 64;
constexpr std::uint32_t kMaxNumberingStart = 1'000'000;
constexpr std::size_t kMaxCollectedNotes = 2001;
constexpr std::size_t kMaxInstructionBytes = 1000;
constexpr std::uint64_t kMaxPictureEntryBytes = 20ull << 20;
constexpr std::uint64_t kMaxDocumentImageBytes = 150ull << 20;
constexpr float kEmuPerPoint = 12700;
constexpr std::size_t kMaxGroupDepth = 8;
constexpr std::size_t kMaxDrawingItems = 500;

std::optional<float> attr_float(std::string_view attrs, std::string_view name) {
  std::string_view text = xml_attr(attrs, name).value_or("");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> attr_unsigned(std::string_view attrs, std::string_view name) {
  std::string_view text = xml_attr(attrs, name).value_or("");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

const XmlNode* child(const XmlNode& node, std::string_view name) { return xml_child(node.children, name); }

std::string_view attr(const XmlNode& node, std::string_view name) {
  return xml_attr(node.attributes, name).value_or("");
}

// The turn, flips and outline of a shape's or picture's properties.
void read_placement(const XmlNode& properties, DrawingItem& item) {
  if (const XmlNode* xfrm = child(properties, "a:xfrm")) {
    item.rotation = read_rotation(xfrm->attributes);
    item.flip_horizontal = attr(*xfrm, "flipH") == "1";
    item.flip_vertical = attr(*xfrm, "flipV") == "1";
  }
  if (const XmlNode* geom = child(properties, "a:prstGeom")) {
    item.geometry = std::string(attr(*geom, "prst"));
    if (const XmlNode* guides = child(*geom, "a:avLst")) {
      for (const XmlNode& guide : guides->children)
        if (guide.is_element && guide.name == "a:gd") read_shape_guide(guide.attributes, item.adjust);
    }
  }
}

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
};

struct CellBorders {
  std::array<BorderLine, 6> edges;  // top, left, bottom, right, inside horizontal, inside vertical
};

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
  std::array<std::optional<float>, 4> margins;  // top, left, bottom, right
  CellBorders borders;
};

struct ParagraphStyle {
  StyleProps props;
  std::optional<std::string> based_on;
};

// The edge an element of a borders or margins element names: 0 top, 1 left,
// 2 bottom, 3 right, 4 inside horizontal, 5 inside vertical; -1 for others.
int edge_index(std::string_view n) {
  if (n == "w:top") return 0;
  if (n == "w:left" || n == "w:start") return 1;
  if (n == "w:bottom") return 2;
  if (n == "w:right" || n == "w:end") return 3;
  if (n == "w:insideH") return 4;
  if (n == "w:insideV") return 5;
  return -1;
}

void read_border_set(const XmlNode& node, CellBorders& set) {
  for (const XmlNode& edge : node.children) {
    const int index = edge.is_element ? edge_index(edge.name) : -1;
    if (index >= 0) set.edges[static_cast<std::size_t>(index)] = read_border(edge.attributes);
  }
}

void read_cell_margins(const XmlNode& node, std::array<std::optional<float>, 4>& margins) {
  for (const XmlNode& edge : node.children) {
    const int index = edge.is_element ? edge_index(edge.name) : -1;
    if (index < 0 || index > 3) continue;
    const auto type = xml_attr(edge.attributes, "w:type");
    if (type && *type != "dxa") continue;
    const auto w = attr_float(edge.attributes, "w:w");
    margins[static_cast<std::size_t>(index)] = w ? std::optional(std::clamp(*w / 20, 0.0F, 300.0F)) : std::nullopt;
  }
}

Border to_border(const BorderLine& line) { return Border{line.state == 1, line.color, line.width, line.space}; }

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool is_white(const Rgb& c) { return c.r >= 1 && c.g >= 1 && c.b >= 1; }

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

DrawingBox group_box(const XmlNode& element, const GroupTransform& group) {
  const XmlNode* props = nullptr;
  for (const std::string_view name : {"wps:spPr", "pic:spPr", "wpg:grpSpPr"}) {
    if (!props) props = xml_child(element.children, name);
  }
  const XmlNode* xfrm = props ? xml_child(props->children, "a:xfrm") : nullptr;
  const XmlNode* off = xfrm ? xml_child(xfrm->children, "a:off") : nullptr;
  const XmlNode* ext = xfrm ? xml_child(xfrm->children, "a:ext") : nullptr;
  if (!off || !ext) return group.box;
  const float x = attr_float(off->attributes, "x").value_or(0) / kEmuPerPoint;
  const float y = attr_float(off->attributes, "y").value_or(0) / kEmuPerPoint;
  const float w = attr_float(ext->attributes, "cx").value_or(0) / kEmuPerPoint;
  const float h = attr_float(ext->attributes, "cy").value_or(0) / kEmuPerPoint;
  return DrawingBox{group.box.x + (x - group.child_x) * group.scale_x,
                    group.box.y + (y - group.child_y) * group.scale_y, std::max(w * group.scale_x, 0.0F),
                    std::max(h * group.scale_y, 0.0F)};
}

// The page-number or page-count mark a field's result gives way to, judged
// by the instruction's first word; none for every other field.
std::optional<char32_t> field_placeholder(std::string_view instruction) {
  while (!instruction.empty() && instruction.front() == ' ') instruction.remove_prefix(1);
  const std::string_view word = instruction.substr(0, instruction.find(' '));
  if (word == "PAGE") return kPageNumberMark;
  if (word == "NUMPAGES" || word == "SECTIONPAGES") return kPageCountMark;
  return std::nullopt;
}

struct OpenField {
  std::string instruction;
  bool separated = false;
  bool replaced = false;  // PAGE and NUMPAGES: the result is the placeholder
};

class Reader {
 public:
  explicit Reader(const OoxmlPackage& package) : package_(package) {}

  std::expected<FlowDocument, ipc::EngineError> read();

 private:
  // Parts.
  std::optional<std::string> read_part(std::string_view name) { return read_part_text(package_, name); }
  void read_styles(const std::optional<std::string>& part);
  void read_numbering(const std::optional<std::string>& part);
  void read_settings(const std::optional<std::string>& part, FlowDocument& document);

  // Blocks.
  void read_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                   std::vector<std::pair<std::size_t, FlowSection>>* sections);
  // Content apart from the flow around it (cells, headers, notes, text
  // boxes): contextual spacing reaches neither into it nor out of it.
  void read_separate_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                            std::vector<std::pair<std::size_t, FlowSection>>* sections);
  void read_paragraph(const XmlNode& p, std::vector<FlowBlock>& out, const TableFormat* cell,
                      std::vector<std::pair<std::size_t, FlowSection>>* sections);
  void read_table(const XmlNode& tbl, std::vector<FlowBlock>& out);
  FlowSection read_section(const XmlNode& sect, const FlowSection* previous);
  SharedBlocks read_header_part(std::string_view id);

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
  void note_reference(const XmlNode& reference, bool endnote, const TextRun& run, RunContext& context);
  void read_drawing(const XmlNode& drawing, RunContext& context);
  void read_vml_shape(const XmlNode& container, RunContext& context);
  void read_wps_shape(const XmlNode& element, const DrawingBox& frame_box, const std::optional<GroupTransform>& group,
                      std::vector<DrawingItem>& items, std::size_t depth);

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
  std::vector<std::pair<std::uint32_t, std::vector<FlowBlock>>> notes_;
  std::uint32_t note_counter_ = 0;
  std::uint64_t image_bytes_ = 0;
  std::size_t depth_ = 0;
  // The last paragraph read, for contextual spacing: nothing when reset, else
  // the style id it named (none when it named no style).
  std::optional<std::optional<std::string>> previous_paragraph_;
};

// ---- styles, numbering, settings ----

void Reader::read_styles(const std::optional<std::string>& part) {
  if (!part) return;
  const XmlNode root = build_xml_tree(*part);
  const XmlNode* styles = xml_child(root.children, "w:styles");
  if (!styles) return;
  if (const XmlNode* defaults = child(*styles, "w:docDefaults")) {
    if (const XmlNode* r = child(*defaults, "w:rPrDefault")) {
      if (const XmlNode* rpr = child(*r, "w:rPr")) read_run_properties(rpr->children, defaults_.run, theme_fonts_);
    }
    if (const XmlNode* p = child(*defaults, "w:pPrDefault")) {
      if (const XmlNode* ppr = child(*p, "w:pPr")) read_style_paragraph_part(ppr->children, defaults_.paragraph);
    }
  }
  for (const XmlNode& style : styles->children) {
    if (!style.is_element || style.name != "w:style") continue;
    const std::string id(attr(style, "w:styleId"));
    std::optional<std::string> based_on;
    if (const XmlNode* b = child(style, "w:basedOn")) based_on = std::string(attr(*b, "w:val"));
    const bool is_default = attr(style, "w:default") == "1";
    const auto type = xml_attr(style.attributes, "w:type");
    const XmlNode* rpr = child(style, "w:rPr");
    const XmlNode* ppr = child(style, "w:pPr");
    if (!type || *type == "paragraph") {
      ParagraphStyle entry;
      entry.based_on = based_on;
      if (ppr) read_style_paragraph_part(ppr->children, entry.props.paragraph);
      if (rpr) read_run_properties(rpr->children, entry.props.run, theme_fonts_);
      paragraph_styles_[id] = std::move(entry);
      if (is_default) default_paragraph_style_ = id;
    } else if (*type == "character") {
      RunProps run;
      if (rpr) read_run_properties(rpr->children, run, theme_fonts_);
      character_styles_[id] = {run, based_on};
    } else if (*type == "table") {
      TableStyle table;
      table.based_on = based_on;
      if (const XmlNode* tblpr = child(style, "w:tblPr")) {
        if (const XmlNode* b = child(*tblpr, "w:tblBorders")) read_border_set(*b, table.borders);
        if (const XmlNode* m = child(*tblpr, "w:tblCellMar")) read_cell_margins(*m, table.margins);
      }
      if (rpr) read_run_properties(rpr->children, table.base.run, theme_fonts_);
      if (ppr) read_style_paragraph_part(ppr->children, table.base.paragraph);
      if (const XmlNode* tcpr = child(style, "w:tcPr")) {
        if (const XmlNode* shd = child(*tcpr, "w:shd")) {
          const auto fill = xml_attr(shd->attributes, "w:fill");
          table.base.shading_state = fill && is_hex_color(*fill) ? 1 : 0;
          if (table.base.shading_state == 1) table.base.shading = parse_rgb_hex(*fill);
        }
        if (const XmlNode* b = child(*tcpr, "w:tcBorders")) read_border_set(*b, table.base.borders);
      }
      table_styles_[id] = std::move(table);
      if (is_default) default_table_style_ = id;
    }
  }
}

void Reader::read_numbering(const std::optional<std::string>& part) {
  if (!part) return;
  const XmlNode root = build_xml_tree(*part);
  const XmlNode* numbering = xml_child(root.children, "w:numbering");
  if (!numbering) return;
  for (const XmlNode& def : numbering->children) {
    if (!def.is_element) continue;
    if (def.name == "w:abstractNum") {
      std::vector<NumberingLevel> levels;
      for (const XmlNode& lvl : def.children) {
        if (!lvl.is_element || lvl.name != "w:lvl" || levels.size() >= kMaxNumberingLevels) continue;
        NumberingLevel level;
        for (const XmlNode& item : lvl.children) {
          if (!item.is_element) continue;
          if (item.name == "w:numFmt") {
            level.format = std::string(xml_attr(item.attributes, "w:val").value_or("decimal"));
          } else if (item.name == "w:lvlText") {
            const std::string text = xml_unescape(attr(item, "w:val"));
            std::size_t pos = 0;
            for (std::size_t n = 0; pos < text.size() && n < kMaxLevelTextChars; ++n) {
              pos += base::decode_utf8(text, pos).length;
            }
            level.text = text.substr(0, pos);
          } else if (item.name == "w:start") {
            const auto start = attr_unsigned(item.attributes, "w:val");
            level.start = start ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*start, kMaxNumberingStart)) : 1;
          } else if (item.name == "w:suff") {
            const std::string_view v = attr(item, "w:val");
            level.suffix = v == "space" ? 1 : v == "nothing" ? 2 : 0;
          } else if (item.name == "w:pPr") {
            if (const XmlNode* ind = child(item, "w:ind")) {
              auto left = attr_float(ind->attributes, "w:left");
              if (!left) left = attr_float(ind->attributes, "w:start");
              if (left) level.left = *left / 20;
              if (const auto hanging = attr_float(ind->attributes, "w:hanging")) level.hanging = *hanging / 20;
            }
          } else if (item.name == "w:rPr") {
            read_run_properties(item.children, level.run, theme_fonts_);
          }
        }
        levels.push_back(std::move(level));
      }
      abstracts_[std::string(attr(def, "w:abstractNumId"))] = std::move(levels);
    } else if (def.name == "w:num") {
      const auto num_id = xml_attr(def.attributes, "w:numId");
      if (!num_id) continue;
      NumberingInstance instance;
      if (const XmlNode* a = child(def, "w:abstractNumId")) instance.abstract_id = std::string(attr(*a, "w:val"));
      for (const XmlNode& o : def.children) {
        if (!o.is_element || o.name != "w:lvlOverride") continue;
        const auto ilvl = attr_unsigned(o.attributes, "w:ilvl");
        if (!ilvl) continue;
        if (const XmlNode* so = child(o, "w:startOverride")) {
          const auto start = attr_unsigned(so->attributes, "w:val");
          if (start && *start <= 0xFFFFFFFFULL) {
            instance.start_overrides[static_cast<std::uint32_t>(std::min<std::uint64_t>(*ilvl, 8))] =
                static_cast<std::uint32_t>(*start);
          }
        }
      }
      instances_[std::string(*num_id)] = std::move(instance);
    }
  }
}

void Reader::read_settings(const std::optional<std::string>& part, FlowDocument& document) {
  const std::string text = part.value_or("");
  document.even_and_odd_headers = text.find("<w:evenAndOddHeaders") != std::string::npos &&
                                  text.find("<w:evenAndOddHeaders w:val=\"0\"") == std::string::npos &&
                                  text.find("<w:evenAndOddHeaders w:val=\"false\"") == std::string::npos;
  document.default_tab_stop = 36;
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind != XmlToken::Kind::start || token.name != "w:defaultTabStop") continue;
    if (const auto value = attr_float(token.attributes, "w:val")) {
      document.default_tab_stop = std::clamp(*value / 20, 6.0F, 300.0F);
      break;
    }
  }
}

StyleProps Reader::resolve_paragraph_style(std::optional<std::string_view> id) const {
  if (!id) {
    if (!default_paragraph_style_) return {};
    id = *default_paragraph_style_;
  }
  std::vector<const StyleProps*> chain;
  StyleProps heading;
  std::optional<std::string> next(*id);
  std::set<std::string> seen;
  while (next && chain.size() < kMaxStyleChain) {
    const auto found = paragraph_styles_.find(*next);
    if (found == paragraph_styles_.end()) {
      std::string lower = *next;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool is_heading =
          lower == "title" || lower.starts_with("titre") || (lower.size() >= 7 && lower.starts_with("heading"));
      if (is_heading) {
        heading.run.size = lower.ends_with("1") || lower == "title" || lower == "titre" ? 16.0F
                           : lower.ends_with("2")                                       ? 14.0F
                                                                                        : 12.5F;
        heading.run.bold = 1;
        heading.paragraph.space_before = 12;
        heading.paragraph.space_after = 6;
        chain.push_back(&heading);
      }
      break;
    }
    chain.push_back(&found->second.props);
    next = found->second.based_on;
  }
  StyleProps out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out = merge_style_props(out, **it);
  return out;
}

RunProps Reader::resolve_character_style(std::string_view id) const {
  std::vector<const RunProps*> chain;
  std::optional<std::string> next{std::string(id)};
  while (next && chain.size() < kMaxStyleChain) {
    const auto found = character_styles_.find(*next);
    if (found == character_styles_.end()) break;
    chain.push_back(&found->second.first);
    next = found->second.second;
  }
  RunProps out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out = merge_run_props(out, **it);
  return out;
}

TextRun Reader::make_run(const RunProps& props, std::string text) const {
  TextRun run;
  const float size = props.size.value_or(10);
  run.size = size;
  run.color = props.color.value_or(Rgb{});
  if (props.highlight_state == 1) run.highlight = props.highlight;
  const auto font = props.font.value_or(std::pair{theme_fonts_.minor_class, theme_fonts_.minor_family});
  run.font_class = font.first;
  run.family = font.second;
  run.bold = props.bold == 1;
  run.italic = props.italic == 1;
  run.underline = props.underline == 1;
  run.strike = props.strike == 1;
  if (props.vertical == VerticalAlign::superscript) {
    run.rise = 0.33F * size;
    run.size = size * 0.65F;
  } else if (props.vertical == VerticalAlign::subscript) {
    run.rise = -0.12F * size;
    run.size = size * 0.65F;
  }
  run.text = props.caps == 1 ? upper_ascii(std::move(text)) : std::move(text);
  return run;
}

std::optional<TextRun> Reader::numbering_label(const NumberingRef& ref, const RunProps& mark, float& left,
                                               float& hanging, std::uint8_t& suffix) {
  const auto instance = instances_.find(ref.num_id);
  if (instance == instances_.end()) return std::nullopt;
  const auto abstract = abstracts_.find(instance->second.abstract_id);
  if (abstract == abstracts_.end() || ref.ilvl >= abstract->second.size()) return std::nullopt;
  const std::vector<NumberingLevel>& levels = abstract->second;
  auto& counters = counters_[ref.num_id];
  auto& started = counters_started_[ref.num_id];
  const auto start_of = [&](std::uint32_t level) {
    const auto o = instance->second.start_overrides.find(level);
    return o != instance->second.start_overrides.end() ? o->second : levels[level].start;
  };
  const std::uint32_t level = ref.ilvl;
  counters[level] = started[level] ? counters[level] + 1 : start_of(level);
  started[level] = true;
  for (std::uint32_t deeper = level + 1; deeper < 9; ++deeper) started[deeper] = false;
  const NumberingLevel& def = levels[level];
  if (def.left) left = *def.left;
  if (def.hanging) hanging = *def.hanging;
  suffix = def.suffix;
  if (def.format == "none") return std::nullopt;
  std::string text;
  if (def.format == "bullet") {
    text = base::map_symbol_private_use(def.text);
  } else {
    for (std::size_t i = 0; i < def.text.size(); ++i) {
      const char c = def.text[i];
      if (c == '%' && i + 1 < def.text.size() && def.text[i + 1] >= '1' && def.text[i + 1] <= '9') {
        const auto l = static_cast<std::uint32_t>(def.text[i + 1] - '1');
        ++i;
        if (l >= levels.size()) continue;
        const std::uint32_t n = started[l] ? counters[l] : start_of(l);
        const std::string& format = levels[l].format;
        if (format == "lowerLetter") {
          text += letter_label(n);
        } else if (format == "upperLetter") {
          text += upper_ascii(letter_label(n));
        } else if (format == "lowerRoman") {
          text += roman_label(n);
        } else if (format == "upperRoman") {
          text += upper_ascii(roman_label(n));
        } else if (format == "decimalZero") {
          text += (n < 10 ? "0" : "") + std::to_string(n);
        } else if (format != "none") {
          text += std::to_string(n);
        }
      } else {
        text += c;
      }
    }
  }
  if (text.empty()) return std::nullopt;
  RunProps props = merge_run_props(mark, def.run);
  props.underline = 0;
  return make_run(props, std::move(text));
}

std::optional<std::shared_ptr<const DecodedImage>> Reader::load_image(std::string_view id) {
  const auto target = relationships_.find(std::string(id));
  if (target == relationships_.end()) return std::nullopt;
  const std::string name = resolve_part_target(folder_, target->second);
  const auto bytes = read_zip_entry(package_, name, kMaxPictureEntryBytes);
  if (!bytes) return std::nullopt;
  // Every picture read counts, decoded or not; past the total none loads.
  image_bytes_ += bytes->size();
  if (image_bytes_ > kMaxDocumentImageBytes) return std::nullopt;
  auto image = decode_document_picture(*bytes);
  if (!image) return std::nullopt;
  return std::make_shared<const DecodedImage>(std::move(*image));
}

// ---- blocks ----

void Reader::read_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out, const TableFormat* cell,
                         std::vector<std::pair<std::size_t, FlowSection>>* sections) {
  if (depth_ >= kMaxBlockDepth) return;
  ++depth_;
  for (const XmlNode& node : children) {
    if (!node.is_element || out.size() >= kMaxBlocksPerList) continue;
    const std::string_view name = node.name;
    if (name == "w:p") {
      read_paragraph(node, out, cell, sections);
    } else if (name == "w:tbl") {
      read_table(node, out);
      previous_paragraph_.reset();
    } else if (name == "w:sdt") {
      if (const XmlNode* content = child(node, "w:sdtContent")) read_blocks(content->children, out, cell, sections);
    } else if (name == "w:customXml" || name == "w:ins" || name == "w:smartTag" || name == "w:sdtContent") {
      read_blocks(node.children, out, cell, sections);
    } else if (name == "mc:AlternateContent") {
      const XmlNode* choice = child(node, "mc:Choice");
      if (!choice) choice = child(node, "mc:Fallback");
      if (choice) read_blocks(choice->children, out, cell, sections);
    }
  }
  --depth_;
}

void Reader::read_separate_blocks(const std::vector<XmlNode>& children, std::vector<FlowBlock>& out,
                                  const TableFormat* cell, std::vector<std::pair<std::size_t, FlowSection>>* sections) {
  auto saved = std::exchange(previous_paragraph_, std::nullopt);
  read_blocks(children, out, cell, sections);
  previous_paragraph_ = std::move(saved);
}

void Reader::read_paragraph(const XmlNode& p, std::vector<FlowBlock>& out, const TableFormat* cell,
                            std::vector<std::pair<std::size_t, FlowSection>>* sections) {
  const XmlNode* ppr = child(p, "w:pPr");
  std::optional<std::string_view> style_id;
  StyleProps direct;
  RunProps mark;
  if (ppr) {
    if (const XmlNode* ps = child(*ppr, "w:pStyle")) style_id = attr(*ps, "w:val");
    read_style_paragraph_part(ppr->children, direct.paragraph);
    if (const XmlNode* rpr = child(*ppr, "w:rPr")) read_run_properties(rpr->children, mark, theme_fonts_);
  }
  StyleProps effective = defaults_;
  if (cell) {
    StyleProps cell_layer{cell->paragraph, {}};
    StyleProps cell_run{{}, cell->run};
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
  effective = merge_style_props(effective, direct);
  const ParagraphProps& pp = effective.paragraph;

  if (pp.page_break_before == 1 && !cell) out.push_back(FlowBlock{PageBreak{}});

  ParagraphBlock paragraph;
  const RunProps mark_props = merge_run_props(effective.run, mark);
  paragraph.mark_run = make_run(mark_props, "");
  paragraph.tab_stops = pp.tab_stops;
  paragraph.left_indent = std::clamp(pp.indent_left.value_or(0), -600.0F, 1500.0F);
  paragraph.right_indent = std::clamp(pp.indent_right.value_or(0), -600.0F, 1500.0F);
  paragraph.first_line_indent = pp.first_line.value_or(0);
  paragraph.space_before = pp.before_autospacing == 1 ? 14 : pp.space_before.value_or(0);
  paragraph.space_after = pp.after_autospacing == 1 ? 14 : pp.space_after.value_or(0);
  const bool contextual = pp.contextual_spacing == 1;
  std::optional<std::string> style_key;
  if (style_id) style_key = std::string(*style_id);
  if (contextual && previous_paragraph_ && *previous_paragraph_ == style_key) {
    if (!out.empty()) {
      if (auto* before = std::get_if<ParagraphBlock>(&out.back().value)) before->space_after = 0;
    }
    paragraph.space_before = 0;
  }
  paragraph.line_rule = pp.line_rule.value_or(0);
  paragraph.line_value = pp.line_rule ? pp.line_value : 1.0F;
  paragraph.keep_with_next = pp.keep_with_next == 1;
  paragraph.alignment = pp.alignment == 255 ? 0 : pp.alignment;
  paragraph.top_border = to_border(pp.top_border);
  paragraph.bottom_border = to_border(pp.bottom_border);
  if (pp.shading_state == 1) paragraph.shading = pp.shading;

  if (pp.numbering && !pp.numbering->num_id.empty() && pp.numbering->num_id != "0") {
    float left = paragraph.left_indent;
    float hanging = -paragraph.first_line_indent;
    const bool own_indent = direct.paragraph.indent_left.has_value() || direct.paragraph.first_line.has_value();
    paragraph.label = numbering_label(*pp.numbering, mark_props, left, hanging, paragraph.label_suffix);
    if (!own_indent) {
      paragraph.left_indent = left;
      paragraph.first_line_indent = -hanging;
    }
  }

  std::vector<FlowBlock> carried;
  RunContext context{&effective.run, &paragraph.runs, &carried, {}, 0};
  read_run_content(p.children, context);

  // Page breaks inside the runs split the paragraph where they stand.
  std::vector<TextRun> runs = std::move(paragraph.runs);
  paragraph.runs.clear();
  bool first_piece = true;
  for (TextRun& run : runs) {
    if (run.text == "\f") {
      ParagraphBlock piece = paragraph;
      if (!first_piece) piece.label.reset();
      out.push_back(FlowBlock{std::move(piece)});
      out.push_back(FlowBlock{PageBreak{}});
      paragraph.runs.clear();
      paragraph.space_before = 0;
      first_piece = false;
      continue;
    }
    paragraph.runs.push_back(std::move(run));
  }
  if (!first_piece) paragraph.label.reset();
  const bool only_drawings = paragraph.runs.empty() && !carried.empty() && !paragraph.label;
  if (!only_drawings) out.push_back(FlowBlock{std::move(paragraph)});
  for (FlowBlock& block : carried) out.push_back(std::move(block));
  if (contextual && carried.empty()) {
    previous_paragraph_ = std::move(style_key);
  } else {
    previous_paragraph_.reset();
  }

  if (ppr && sections) {
    if (const XmlNode* sect = child(*ppr, "w:sectPr")) {
      const FlowSection* previous = sections->empty() ? nullptr : &sections->back().second;
      FlowSection section = read_section(*sect, previous);
      sections->emplace_back(out.size(), std::move(section));
    }
  }
}

void Reader::read_table(const XmlNode& tbl, std::vector<FlowBlock>& out) {
  TableBlock table;
  TableStyle style;
  const XmlNode* tblpr = child(tbl, "w:tblPr");
  std::optional<std::string_view> style_id;
  if (tblpr) {
    if (const XmlNode* s = child(*tblpr, "w:tblStyle")) style_id = attr(*s, "w:val");
  }
  if (!style_id && default_table_style_) style_id = *default_table_style_;
  if (style_id) {
    std::vector<const TableStyle*> chain;
    std::optional<std::string> next{std::string(*style_id)};
    while (next && chain.size() < kMaxStyleChain) {
      const auto found = table_styles_.find(*next);
      if (found == table_styles_.end()) break;
      chain.push_back(&found->second);
      next = found->second.based_on;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (std::size_t e = 0; e < 6; ++e) {
        if ((*it)->borders.edges[e].state != 2) style.borders.edges[e] = (*it)->borders.edges[e];
      }
      for (std::size_t m = 0; m < 4; ++m) {
        if ((*it)->margins[m]) style.margins[m] = (*it)->margins[m];
      }
      style.base.paragraph = merge_paragraph_props(style.base.paragraph, (*it)->base.paragraph);
      style.base.run = merge_run_props(style.base.run, (*it)->base.run);
      if ((*it)->base.shading_state != 2) {
        style.base.shading_state = (*it)->base.shading_state;
        style.base.shading = (*it)->base.shading;
      }
    }
  }
  CellBorders borders = style.borders;
  std::array<std::optional<float>, 4> margins = style.margins;
  if (tblpr) {
    if (const XmlNode* b = child(*tblpr, "w:tblBorders")) read_border_set(*b, borders);
    if (const XmlNode* m = child(*tblpr, "w:tblCellMar")) read_cell_margins(*m, margins);
    if (const XmlNode* ind = child(*tblpr, "w:tblInd")) {
      if (const auto w = attr_float(ind->attributes, "w:w")) table.indent = std::clamp(*w / 20, -600.0F, 1500.0F);
    }
    if (const XmlNode* jc = child(*tblpr, "w:jc")) {
      const std::string_view v = attr(*jc, "w:val");
      table.alignment = v == "center" ? 1 : (v == "right" || v == "end") ? 2 : 0;
    }
  }
  if (const XmlNode* grid = child(tbl, "w:tblGrid")) {
    for (const XmlNode& col : grid->children) {
      if (col.is_element && col.name == "w:gridCol")
        table.grid.push_back(attr_float(col.attributes, "w:w").value_or(0) / 20);
    }
  }
  std::vector<const XmlNode*> rows;
  xml_find_all(tbl.children, "w:tr", rows);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const XmlNode& tr = *rows[r];
    TableRow row;
    if (const XmlNode* trpr = child(tr, "w:trPr")) {
      if (const XmlNode* h = child(*trpr, "w:trHeight")) {
        if (const auto v = attr_float(h->attributes, "w:val")) {
          row.height = std::clamp(*v / 20, 0.0F, 1500.0F);
          row.height_rule = attr(*h, "w:hRule") == "exact" ? 1 : 0;
        }
      }
      if (const XmlNode* header = child(*trpr, "w:tblHeader")) row.header = word_on_off(header->attributes);
    }
    std::vector<const XmlNode*> cells;
    for (const XmlNode& c : tr.children) {
      if (c.is_element && c.name == "w:tc") cells.push_back(&c);
      if (c.is_element && (c.name == "w:sdt" || c.name == "w:customXml")) xml_find_all(c.children, "w:tc", cells);
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const XmlNode& tc = *cells[c];
      TableCell cell;
      CellBorders own;
      std::array<std::optional<float>, 4> own_margins = margins;
      TableFormat format = style.base;
      if (const XmlNode* tcpr = child(tc, "w:tcPr")) {
        if (const XmlNode* span = child(*tcpr, "w:gridSpan")) {
          cell.grid_span = std::clamp<std::uint64_t>(attr_unsigned(span->attributes, "w:val").value_or(1), 1, 200);
        }
        if (const XmlNode* vm = child(*tcpr, "w:vMerge")) cell.vertical_merge = attr(*vm, "w:val") == "restart" ? 1 : 2;
        if (const XmlNode* shd = child(*tcpr, "w:shd")) {
          const auto fill = xml_attr(shd->attributes, "w:fill");
          if (fill && is_hex_color(*fill)) {
            format.shading_state = 1;
            format.shading = parse_rgb_hex(*fill);
          } else if (fill && *fill != "auto") {
            format.shading_state = 0;
          }
        }
        if (const XmlNode* b = child(*tcpr, "w:tcBorders")) read_border_set(*b, own);
        if (const XmlNode* m = child(*tcpr, "w:tcMar")) read_cell_margins(*m, own_margins);
        if (const XmlNode* va = child(*tcpr, "w:vAlign")) {
          const std::string_view v = attr(*va, "w:val");
          cell.vertical_align = v == "center" ? 1 : v == "bottom" ? 2 : 0;
        }
      }
      if (format.shading_state == 1 && !is_white(format.shading)) cell.shading = format.shading;
      if (format.shading_state == 1 && is_white(format.shading)) cell.shading = format.shading;
      const bool first_row = r == 0;
      const bool last_row = r + 1 == rows.size();
      const bool first_cell = c == 0;
      const bool last_cell = c + 1 == cells.size();
      const auto edge = [&](std::size_t own_index, std::size_t outer, bool is_outer, std::size_t inner) {
        if (own.edges[own_index].state != 2) return to_border(own.edges[own_index]);
        if (format.borders.edges[own_index].state != 2) return to_border(format.borders.edges[own_index]);
        return to_border(borders.edges[is_outer ? outer : inner]);
      };
      cell.top = edge(0, 0, first_row, 4);
      cell.left = edge(1, 1, first_cell, 5);
      cell.bottom = edge(2, 2, last_row, 4);
      cell.right = edge(3, 3, last_cell, 5);
      cell.margin_top = own_margins[0].value_or(0);
      cell.margin_left = own_margins[1].value_or(5.4F);
      cell.margin_bottom = own_margins[2].value_or(0);
      cell.margin_right = own_margins[3].value_or(5.4F);
      read_separate_blocks(tc.children, cell.blocks, &format, nullptr);
      row.cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(row));
  }
  if (!table.rows.empty()) out.push_back(FlowBlock{std::move(table)});
}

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
      const auto fits = [](std::optional<float> v) { return v && *v / 20 >= 150 && *v / 20 <= 14400; };
      if (fits(w) && fits(h)) {
        section.page_width = *w / 20;
        section.page_height = *h / 20;
      }
    } else if (n == "w:pgMar") {
      // Missing values take the defaults, not the previous section's.
      const auto margin = [&](std::string_view name, float fallback, float limit) {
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
      section.columns = std::clamp<std::uint64_t>(count, 1, 6);
      section.column_space = std::clamp(attr_float(item.attributes, "w:space").value_or(720) / 20, 0.0F, 300.0F);
    } else if (n == "w:titlePg") {
      section.title_page = word_on_off(item.attributes);
    } else if (n == "w:type") {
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
      slot = std::move(blocks);
    }
  }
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

// ---- runs ----

void Reader::read_run_content(const std::vector<XmlNode>& children, RunContext& context) {
  if (context.depth >= kMaxRunDepth) return;
  ++context.depth;
  for (const XmlNode& node : children) {
    if (!node.is_element) continue;
    const std::string_view name = node.name;
    if (name == "w:r") {
      read_run(node, context);
    } else if (name == "w:hyperlink" || name == "w:ins" || name == "w:smartTag" || name == "w:customXml" ||
               name == "w:sdtContent" || name == "w:dir" || name == "w:bdo") {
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

void Reader::read_run(const XmlNode& r, RunContext& context) {
  RunProps props = *context.paragraph_run;
  if (const XmlNode* rpr = child(r, "w:rPr")) {
    if (const XmlNode* rs = child(*rpr, "w:rStyle"))
      props = merge_run_props(props, resolve_character_style(attr(*rs, "w:val")));
    RunProps direct;
    read_run_properties(rpr->children, direct, theme_fonts_);
    props = merge_run_props(props, direct);
  }
  const bool hidden = props.hidden == 1;
  std::string text;
  const auto flush = [&] {
    if (text.empty()) return;
    context.runs->push_back(make_run(props, std::move(text)));
    text.clear();
  };
  const auto in_replaced_result = [&] {
    return !context.fields.empty() && context.fields.back().separated && context.fields.back().replaced;
  };
  for (const XmlNode& item : r.children) {
    if (!item.is_element) continue;
    const std::string_view n = item.name;
    if (n == "w:fldChar") {
      const std::string_view type = attr(item, "w:fldCharType");
      if (type == "begin") {
        context.fields.emplace_back();
      } else if (type == "separate" && !context.fields.empty()) {
        OpenField& field = context.fields.back();
        field.separated = true;
        if (const auto placeholder = field_placeholder(field.instruction)) {
          field.replaced = true;
          base::append_utf8(text, *placeholder);
        }
      } else if (type == "end" && !context.fields.empty()) {
        context.fields.pop_back();
      }
      continue;
    }
    if (n == "w:instrText") {
      if (!context.fields.empty() && !context.fields.back().separated) {
        std::string& instruction = context.fields.back().instruction;
        if (instruction.size() < kMaxInstructionBytes) instruction += xml_text(item.children);
      }
      continue;
    }
    if (!context.fields.empty() && !context.fields.back().separated) continue;  // instruction part
    if (in_replaced_result()) continue;
    if (n == "w:t") {
      if (!hidden) text += xml_text(item.children);
    } else if (n == "w:tab" || n == "w:ptab") {
      if (!hidden) text += '\t';
    } else if (n == "w:br") {
      const std::string_view type = attr(item, "w:type");
      if (type == "page") {
        flush();
        context.runs->push_back(make_run(props, "\f"));
      } else {
        text += '\n';
      }
    } else if (n == "w:cr") {
      text += '\n';
    } else if (n == "w:noBreakHyphen") {
      text += "\u2011";
    } else if (n == "w:sym") {
      std::string_view code = attr(item, "w:char");
      std::uint32_t value = 0;
      const auto parsed = std::from_chars(code.data(), code.data() + code.size(), value, 16);
      if (parsed.ec == std::errc{} && value > 0 && value < 0x110000) {
        if (value < 0x100) value += 0xF000;
        std::string sym;
        base::append_utf8(sym, static_cast<char32_t>(value));
        text += base::map_symbol_private_use(sym);
      }
    } else if (n == "w:footnoteReference" || n == "w:endnoteReference") {
      flush();
      note_reference(item, n == "w:endnoteReference", make_run(props, ""), context);
    } else if (n == "w:pict" || n == "w:object") {
      flush();
      read_vml_shape(item, context);
    } else if (n == "w:drawing") {
      flush();
      read_drawing(item, context);
    } else if (n == "mc:AlternateContent") {
      flush();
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
  flush();
}

void Reader::note_reference(const XmlNode& reference, bool endnote, const TextRun& run, RunContext& context) {
  const std::uint32_t number = ++note_counter_;
  TextRun mark = run;
  mark.text = std::to_string(number);
  if (mark.rise <= 0) {
    mark.rise = 0.33F * run.size;
    mark.size = run.size * 0.65F;
  }
  context.runs->push_back(mark);
  const auto id = xml_attr(reference.attributes, "w:id");
  if (!id || notes_.size() >= kMaxCollectedNotes) return;
  const auto& index = endnote ? endnote_by_id_ : footnote_by_id_;
  const auto found = index.find(*id);
  if (found == index.end()) return;
  std::vector<FlowBlock> blocks;
  std::vector<std::pair<std::size_t, FlowSection>> dropped;
  read_separate_blocks(found->second->children, blocks, nullptr, &dropped);
  notes_.emplace_back(number, std::move(blocks));
}

void Reader::read_drawing(const XmlNode& drawing, RunContext& context) {
  for (const XmlNode& frame : drawing.children) {
    if (!frame.is_element || (frame.name != "wp:inline" && frame.name != "wp:anchor")) continue;
    const XmlNode* extent = child(frame, "wp:extent");
    if (!extent) continue;
    const float width = std::clamp(attr_float(extent->attributes, "cx").value_or(0) / kEmuPerPoint, 0.0F, 14400.0F);
    const float height = std::clamp(attr_float(extent->attributes, "cy").value_or(0) / kEmuPerPoint, 0.0F, 14400.0F);
    const XmlNode* graphic = child(frame, "a:graphic");
    const XmlNode* data = graphic ? child(*graphic, "a:graphicData") : nullptr;
    if (!data) continue;
    std::vector<DrawingItem> items;
    std::shared_ptr<const ChartSpec> chart;
    for (const XmlNode& element : data->children) {
      if (!element.is_element) continue;
      if (element.name == "c:chart") {
        const auto target = relationships_.find(std::string(attr(element, "r:id")));
        if (target == relationships_.end()) continue;
        const auto text = read_part(resolve_part_target(folder_, target->second));
        if (!text) continue;
        if (auto parsed = read_chart(*text, theme_colors_))
          chart = std::make_shared<const ChartSpec>(std::move(*parsed));
      } else {
        read_wps_shape(element, DrawingBox{0, 0, width, height}, std::nullopt, items, 0);
      }
    }
    // A chart takes its place in the flow, anchored or not: an anchor's
    // position and wrap are not read for it.
    if (chart) {
      context.blocks->push_back(FlowBlock{ChartBlock{chart, std::max(width, 50.0F), std::max(height, 50.0F), 0}});
      continue;
    }
    if (frame.name == "wp:inline") {
      if (!items.empty()) context.blocks->push_back(FlowBlock{ImageBlock{std::move(items), width, height, 0}});
      continue;
    }
    FloatingObject object;
    object.items = std::move(items);
    object.width = width;
    object.height = height;
    object.behind_text = attr(frame, "behindDoc") == "1" || attr(frame, "behindDoc") == "true";
    object.z_order = static_cast<std::int64_t>(std::min<std::uint64_t>(
        attr_unsigned(frame.attributes, "relativeHeight").value_or(0), std::numeric_limits<std::int64_t>::max()));
    const auto position = [&](std::string_view name, std::string& relative, std::string& align,
                              std::optional<float>& offset) {
      const XmlNode* pos = child(frame, name);
      if (!pos) return;
      relative = std::string(attr(*pos, "relativeFrom"));
      if (const XmlNode* o = child(*pos, "wp:posOffset")) {
        std::string text = xml_text(o->children);
        float value = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec == std::errc{}) offset = std::clamp(value / kEmuPerPoint, -14400.0F, 14400.0F);
      }
      if (const XmlNode* a = child(*pos, "wp:align")) align = xml_text(a->children);
    };
    position("wp:positionH", object.horizontal_relative, object.horizontal_align, object.horizontal_offset);
    position("wp:positionV", object.vertical_relative, object.vertical_align, object.vertical_offset);
    if (child(frame, "wp:wrapSquare") || child(frame, "wp:wrapTight") || child(frame, "wp:wrapThrough")) {
      object.wrap = Wrap{0, 0, 0, 9, 9};
    } else if (child(frame, "wp:wrapTopAndBottom")) {
      object.wrap = Wrap{1, 0, 0, 0, 0};
    }
    if (!object.items.empty()) context.blocks->push_back(FlowBlock{std::move(object)});
  }
}

void Reader::read_wps_shape(const XmlNode& element, const DrawingBox& frame_box,
                            const std::optional<GroupTransform>& group, std::vector<DrawingItem>& items,
                            std::size_t depth) {
  if (depth > kMaxGroupDepth || items.size() > kMaxDrawingItems) return;
  const DrawingBox box = group ? group_box(element, *group) : frame_box;
  const float width = box.width;
  const float height = box.height;
  const std::string_view name = element.name;
  if (name == "wpg:wgp" || name == "wpg:grpSp" || name == "wpc:wpc") {
    GroupTransform inner{box, 0, 0, 1, 1};
    const XmlNode* props = child(element, name == "wpc:wpc" ? "wpc:whole" : "wpg:grpSpPr");
    if (!props) props = child(element, "wpg:grpSpPr");
    const XmlNode* xfrm = props ? child(*props, "a:xfrm") : nullptr;
    if (xfrm) {
      const XmlNode* ch_off = child(*xfrm, "a:chOff");
      const XmlNode* ch_ext = child(*xfrm, "a:chExt");
      const XmlNode* ext = child(*xfrm, "a:ext");
      if (ch_off && ch_ext && ext) {
        inner.child_x = attr_float(ch_off->attributes, "x").value_or(0) / kEmuPerPoint;
        inner.child_y = attr_float(ch_off->attributes, "y").value_or(0) / kEmuPerPoint;
        const float cw = attr_float(ch_ext->attributes, "cx").value_or(0) / kEmuPerPoint;
        const float chh = attr_float(ch_ext->attributes, "cy").value_or(0) / kEmuPerPoint;
        inner.scale_x = cw > 0 ? box.width / cw : 1;
        inner.scale_y = chh > 0 ? box.height / chh : 1;
      }
    }
    for (const XmlNode& member : element.children) {
      if (member.is_element) read_wps_shape(member, box, inner, items, depth + 1);
    }
    return;
  }
  if (name == "pic:pic") {
    std::vector<const XmlNode*> blips;
    xml_find_all(element.children, "a:blip", blips);
    for (std::size_t i = 0; i < blips.size() && i < 4; ++i) {
      if (auto image = load_image(attr(*blips[i], "r:embed"))) {
        DrawingItem item;
        item.x = box.x;
        item.y = box.y;
        item.width = width;
        item.height = height;
        item.picture = std::move(*image);
        if (const XmlNode* fill = child(element, "pic:blipFill")) {
          if (const XmlNode* crop = child(*fill, "a:srcRect")) item.crop = read_source_rect(crop->attributes);
        }
        if (const XmlNode* sppr = child(element, "pic:spPr")) read_placement(*sppr, item);
        items.push_back(std::move(item));
        break;
      }
    }
    return;
  }
  if (name != "wps:wsp") return;
  DrawingItem item;
  item.x = box.x;
  item.y = box.y;
  item.width = width;
  item.height = height;
  item.inset_left = 7.2F;
  item.inset_top = 3.6F;
  item.inset_right = 7.2F;
  item.inset_bottom = 3.6F;
  if (const XmlNode* sppr = child(element, "wps:spPr")) {
    read_placement(*sppr, item);
    if (const XmlNode* fill = child(*sppr, "a:solidFill")) item.fill = read_shape_color(fill->children, theme_colors_);
    if (const XmlNode* ln = child(*sppr, "a:ln")) {
      if (!child(*ln, "a:noFill")) {
        DrawingLine line;
        line.width = std::clamp(attr_float(ln->attributes, "w").value_or(9525) / kEmuPerPoint, 0.25F, 20.0F);
        if (const XmlNode* lf = child(*ln, "a:solidFill"))
          line.color = read_shape_color(lf->children, theme_colors_).value_or(Rgb{});
        read_line_attrs(ln->attributes, line.style);
        for (const XmlNode& part : ln->children) {
          if (!part.is_element) continue;
          read_line_child(part.name, part.attributes, line.style);
          for (const XmlNode& stop : part.children)
            if (stop.is_element) read_line_child(stop.name, stop.attributes, line.style);
        }
        item.line = line;
      }
    }
  }
  if (const XmlNode* txbx = child(element, "wps:txbx")) {
    if (const XmlNode* content = child(*txbx, "w:txbxContent")) {
      read_separate_blocks(content->children, item.text, nullptr, nullptr);
    }
  }
  if (const XmlNode* body = child(element, "wps:bodyPr")) {
    const std::string_view anchor = attr(*body, "anchor");
    item.text_anchor = anchor == "ctr" ? DrawingItem::TextAnchor::centre
                       : anchor == "b" ? DrawingItem::TextAnchor::bottom
                                       : DrawingItem::TextAnchor::top;
    const auto inset = [&](std::string_view key, float& field) {
      if (const auto v = attr_float(body->attributes, key)) field = std::clamp(*v / kEmuPerPoint, 0.0F, 300.0F);
    };
    inset("lIns", item.inset_left);
    inset("tIns", item.inset_top);
    inset("rIns", item.inset_right);
    inset("bIns", item.inset_bottom);
  }
  items.push_back(std::move(item));
}

void Reader::read_vml_shape(const XmlNode& container, RunContext& context) {
  for (const XmlNode& shape : container.children) {
    if (!shape.is_element) continue;
    const std::string_view kind = shape.name;
    if (kind != "v:rect" && kind != "v:oval" && kind != "v:shape" && kind != "v:image" && kind != "v:roundrect")
      continue;
    const std::string_view style = attr(shape, "style");
    const auto length = [&](std::string_view name) {
      const auto value = vml_style_property(style, name);
      return std::clamp(value ? parse_vml_length(*value).value_or(0) : 0.0F, 0.0F, 3000.0F);
    };
    float width = length("width");
    if (attr(shape, "o:hr") == "t" && width < 1) {
      const auto pct = attr_float(shape.attributes, "o:hrpct");
      width = pct && *pct > 0 ? std::min(*pct / 1000, 1.0F) * 451 : 451;
    }
    const float height = length("height");
    if (width < 1 || height < 1 || vml_style_property(style, "visibility") == "hidden") continue;
    DrawingItem item;
    item.width = width;
    item.height = height;
    item.inset_left = 7.2F;
    item.inset_top = 3.6F;
    item.inset_right = 7.2F;
    item.inset_bottom = 3.6F;
    item.geometry = kind == "v:oval" ? "ellipse" : kind == "v:roundrect" ? "roundRect" : "rect";
    if (const XmlNode* data = child(shape, "v:imagedata")) {
      auto id = xml_attr(data->attributes, "r:id");
      if (!id) id = xml_attr(data->attributes, "o:relid");
      if (id) {
        if (auto image = load_image(*id)) item.picture = std::move(*image);
      }
    }
    if (const XmlNode* box = child(shape, "v:textbox")) {
      if (const XmlNode* content = child(*box, "w:txbxContent"))
        read_separate_blocks(content->children, item.text, nullptr, nullptr);
    }
    const auto is_false = [&](std::string_view name) {
      const auto v = xml_attr(shape.attributes, name);
      return v && (*v == "false" || *v == "f");
    };
    if (!item.picture && !is_false("filled")) {
      const auto fill = xml_attr(shape.attributes, "fillcolor");
      const auto color = fill ? parse_vml_color(*fill) : std::nullopt;
      if (color) {
        item.fill = color;
      } else if (kind != "v:shape") {
        item.fill = Rgb{1, 1, 1};
      }
    }
    const auto stroke = xml_attr(shape.attributes, "strokecolor");
    const bool outlined = ((!item.picture && kind != "v:shape") || stroke) && !is_false("stroked");
    if (outlined) {
      DrawingLine line;
      line.color = stroke ? parse_vml_color(*stroke).value_or(Rgb{}) : Rgb{};
      const auto weight = xml_attr(shape.attributes, "strokeweight");
      line.width = weight ? parse_vml_length(*weight).value_or(0.75F) : 0.75F;
      item.line = line;
    }
    if (!item.picture && !item.line && !item.fill && item.text.empty()) continue;
    if (vml_style_property(style, "position") != "absolute") {
      std::vector<DrawingItem> items;
      items.push_back(std::move(item));
      context.blocks->push_back(FlowBlock{ImageBlock{std::move(items), width, height, 0}});
      continue;
    }
    FloatingObject object;
    object.width = width;
    object.height = height;
    const auto text_of = [&](std::string_view attribute, std::string_view property, std::string_view fallback) {
      if (const auto v = xml_attr(shape.attributes, attribute)) return std::string(*v);
      return std::string(vml_style_property(style, property).value_or(fallback));
    };
    object.horizontal_relative = text_of("o:hrel", "mso-position-horizontal-relative", "column");
    object.horizontal_align = std::string(vml_style_property(style, "mso-position-horizontal").value_or(""));
    object.vertical_relative = text_of("o:vrel", "mso-position-vertical-relative", "paragraph");
    object.vertical_align = std::string(vml_style_property(style, "mso-position-vertical").value_or(""));
    const auto offset = [&](std::string_view first, std::string_view second) -> std::optional<float> {
      for (const std::string_view name : {first, second}) {
        if (const auto v = vml_style_property(style, name)) {
          if (const auto points = parse_vml_length(*v)) return points;
        }
      }
      return std::nullopt;
    };
    object.horizontal_offset = offset("margin-left", "left");
    object.vertical_offset = offset("margin-top", "top");
    const auto z_index = parse_signed(vml_style_property(style, "z-index").value_or(""));
    object.z_order = z_index.value_or(0);
    if (z_index && *z_index < 0) {
      object.behind_text = true;
    } else if (const XmlNode* wrap = child(shape, "w10:wrap")) {
      const std::string_view type = attr(*wrap, "type");
      if (type == "tight" || type == "square" || type == "through") object.wrap = Wrap{0, 0, 0, 9, 9};
      if (type == "topAndBottom") object.wrap = Wrap{1, 0, 0, 0, 0};
    }
    object.items.push_back(std::move(item));
    context.blocks->push_back(FlowBlock{std::move(object)});
  }
}

// ---- the document ----

std::expected<FlowDocument, ipc::EngineError> Reader::read() {
  const Relationships root = read_relationships(package_, "_rels/.rels");
  std::string main_name = "word/document.xml";
  for (const auto& [id, target] : root) {
    if (target.ends_with("document.xml") || target.ends_with("document2.xml")) {
      main_name = resolve_part_target("", target);
      break;
    }
  }
  const auto main_text = fetch_part_text(package_, main_name);
  if (!main_text) return std::unexpected(missing_part_error(main_text.error()));
  const std::size_t slash = main_name.rfind('/');
  folder_ = slash == std::string::npos ? std::string() : main_name.substr(0, slash);
  const std::string file = slash == std::string::npos ? main_name : main_name.substr(slash + 1);
  relationships_ = read_relationships(package_, folder_ + "/_rels/" + file + ".rels");
  finder_ = PartFinder{relationships_, folder_, archive_names(package_)};
  const auto find = [&](std::string_view name) -> std::optional<std::string> {
    const auto part = find_part_by_suffix(finder_, name);
    if (!part) return std::nullopt;
    return read_part(*part);
  };
  std::string theme_part = find_part_by_suffix(finder_, "theme1.xml").value_or(folder_ + "/theme/theme1.xml");
  theme_fonts_ = read_theme_fonts(package_, theme_part);
  theme_colors_ = read_theme_colors(package_, theme_part);
  read_styles(find("styles.xml"));
  read_numbering(find("numbering.xml"));
  FlowDocument document;
  read_settings(find("settings.xml"), document);
  footnotes_text_ = find("footnotes.xml").value_or("");
  endnotes_text_ = find("endnotes.xml").value_or("");
  footnotes_ = build_xml_tree(footnotes_text_);
  endnotes_ = build_xml_tree(endnotes_text_);
  const auto index_notes = [](const XmlNode& root_node, std::string_view element,
                              std::map<std::string, const XmlNode*, std::less<>>& index) {
    for (const XmlNode& top : root_node.children) {
      if (!top.is_element) continue;
      for (const XmlNode& note : top.children) {
        if (note.is_element && note.name == element) index.emplace(std::string(attr(note, "w:id")), &note);
      }
      break;
    }
  };
  index_notes(footnotes_, "w:footnote", footnote_by_id_);
  index_notes(endnotes_, "w:endnote", endnote_by_id_);

  const XmlNode tree = build_xml_tree(*main_text);
  const XmlNode* doc = xml_child(tree.children, "w:document");
  if (!doc) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::corrupted));
  if (const XmlNode* background = child(*doc, "w:background")) {
    const auto color = xml_attr(background->attributes, "w:color");
    if (color && is_hex_color(*color) && !is_white(parse_rgb_hex(*color)))
      document.page_background = parse_rgb_hex(*color);
  }
  const XmlNode* body = child(*doc, "w:body");
  if (!body) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::corrupted));

  std::vector<FlowBlock> blocks;
  std::vector<std::pair<std::size_t, FlowSection>> sections;
  read_blocks(body->children, blocks, nullptr, &sections);
  const XmlNode empty;
  const XmlNode* final_sect = child(*body, "w:sectPr");
  FlowSection last =
      read_section(final_sect ? *final_sect : empty, sections.empty() ? nullptr : &sections.back().second);
  sections.emplace_back(blocks.size(), std::move(last));

  std::size_t position = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    FlowSection& section = sections[i].second;
    const std::size_t end = i + 1 == sections.size() ? blocks.size() : std::min(sections[i].first, blocks.size());
    for (std::size_t b = position; b < end; ++b) section.blocks.push_back(std::move(blocks[b]));
    position = std::max(position, end);
    document.sections.push_back(std::move(section));
  }

  for (auto& [number, note_blocks] : notes_) {
    for (FlowBlock& block : note_blocks) {
      auto* paragraph = std::get_if<ParagraphBlock>(&block.value);
      if (!paragraph) continue;
      TextRun label;
      if (!paragraph->runs.empty()) {
        label = paragraph->runs.front();
        label.size = std::max(label.size, 6.0F);
        label.rise = 0;
        if (paragraph->runs.front().rise > 0) paragraph->runs.erase(paragraph->runs.begin());
      } else {
        label.size = 9;
      }
      label.text = std::to_string(number) + " ";
      paragraph->runs.insert(paragraph->runs.begin(), std::move(label));
      break;
    }
    for (FlowBlock& block : note_blocks) document.notes.push_back(std::move(block));
  }
  return document;
}

}  // namespace

std::expected<FlowDocument, ipc::EngineError> read_docx(const OoxmlPackage& package) {
  Reader reader(package);
  return reader.read();
}

}  // namespace kavro::convert
