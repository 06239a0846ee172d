// One pass over the parts of a Word package: the document, its styles,
// numbering and settings, the formatting they resolve to, and its notes.
#include "convert/word/docx_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/flow/labels.h"
#include "convert/pdfout/page_builder.h"
#include "convert/word/docx_internal.h"

namespace kavro::convert {
namespace docx {

namespace {

// Bounds of one read, each against a hostile document.
constexpr std::size_t kMaxNumberingLevels = 9;
// Counted in decoded characters, not bytes, so multi-byte label text gets the same allowance as
// ASCII.
constexpr std::size_t kMaxLevelTextChars = 64;
constexpr std::uint32_t kMaxNumberingStart = 1'000'000;
// 20 MiB for a single picture, handed to the zip read as its limit; the next bound, 150 MiB, is
// for the running total that load_image keeps in image_bytes_.
constexpr std::uint64_t kMaxPictureEntryBytes = 20ull << 20;
constexpr std::uint64_t kMaxDocumentImageBytes = 150ull << 20;

// Changes only the bytes a to z, whatever the locale; the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// Shared by list labels and note references. A format not listed here, plain "decimal" included,
// falls through to ordinary digits, while "none" gives an empty string. With "decimalZero", 7
// becomes "07" and 12 stays "12".
std::string format_number(std::uint32_t n, std::string_view format) {
  if (format == "lowerLetter") return letter_label(n);
  if (format == "upperLetter") return upper_ascii(letter_label(n));
  if (format == "lowerRoman") return roman_label(n);
  if (format == "upperRoman") return upper_ascii(roman_label(n));
  if (format == "decimalZero") return (n < 10 ? "0" : "") + std::to_string(n);
  if (format == "none") return {};
  return std::to_string(n);
}

// The whole attribute has to be a number: "12.5" and "+12.5" are read, while "12pt", an empty
// value or a missing attribute gives nullopt, so callers can tell "not set" from zero. The plus
// sign is removed by hand because from_chars does not accept one.
std::optional<float> attr_float(std::string_view attrs, std::string_view name) {
  std::string_view text = xml_attr(attrs, name).value_or("");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also parses "inf" and "nan", which would spread through later sizes and indents,
  // hence the isfinite test. The pointer comparison rejects trailing characters.
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Same contract as attr_float, for whole numbers. "-1" fails because from_chars takes no minus
// sign for an unsigned type, "3.5" fails because parsing stops at the point, and a value beyond 64
// bits fails as out of range.
std::optional<std::uint64_t> attr_unsigned(std::string_view attrs, std::string_view name) {
  std::string_view text = xml_attr(attrs, name).value_or("");
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- styles, numbering, settings ----

void Reader::read_styles(const std::optional<std::string>& part) {
  if (!part) return;
  const XmlNode root = build_xml_tree(*part);
  const XmlNode* styles = xml_child(root.children, "w:styles");
  if (!styles) return;
  // The document defaults are kept apart in defaults_; the style resolvers below do not merge them
  // in, so a resolved style holds just what its own chain sets.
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
    // The tree lives only for this call, so the ids that link styles to one another are copied
    // into strings.
    const std::string id(attr(style, "w:styleId"));
    std::optional<std::string> based_on;
    if (const XmlNode* b = child(style, "w:basedOn")) based_on = std::string(attr(*b, "w:val"));
    const bool is_default = attr(style, "w:default") == "1";
    const auto type = xml_attr(style.attributes, "w:type");
    const XmlNode* rpr = child(style, "w:rPr");
    const XmlNode* ppr = child(style, "w:pPr");
    // A style without a type counts as a paragraph style. Types other than paragraph, character
    // and table are passed over. A repeated id replaces the earlier entry, and the last style
    // marked default becomes the default.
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
      // The pair holds the style's own run properties first and the id of its parent second;
      // resolve_character_style walks it in that order.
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
          // Three cases are kept apart: 1 is a fill with a colour, 0 is a w:shd without a usable
          // one (such as "auto"), and a style with no w:shd leaves the state at its initial value.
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

// Reads one w:lvl, both for abstract definitions and for the overrides of a single list. Indents
// stay unset when the element does not give them, which lets numbering_label leave the paragraph's
// own values in place.
NumberingLevel Reader::read_numbering_level(const XmlNode& lvl) const {
  NumberingLevel level;
  for (const XmlNode& item : lvl.children) {
    if (!item.is_element) continue;
    if (item.name == "w:numFmt") {
      level.format = std::string(xml_attr(item.attributes, "w:val").value_or("decimal"));
    } else if (item.name == "w:lvlText") {
      const std::string text = xml_unescape(attr(item, "w:val"));
      std::size_t pos = 0;
      // Moves forward by whole decoded characters, so the cut never falls inside a UTF-8 sequence:
      // 70 three-byte characters are cut to 64, which is 192 bytes.
      for (std::size_t n = 0; pos < text.size() && n < kMaxLevelTextChars; ++n) {
        pos += base::decode_utf8(text, pos).length;
      }
      level.text = text.substr(0, pos);
    } else if (item.name == "w:start") {
      const auto start = attr_unsigned(item.attributes, "w:val");
      // The cap is applied in 64 bits, before narrowing, so a huge value cannot wrap to a small
      // one: 5,000,000 becomes 1,000,000. An unreadable value counts as 1.
      level.start = start ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*start, kMaxNumberingStart)) : 1;
    } else if (item.name == "w:suff") {
      const std::string_view v = attr(item, "w:val");
      // 1 is a space after the label, 2 is nothing, and 0 covers every other value.
      level.suffix = v == "space" ? 1 : v == "nothing" ? 2 : 0;
    } else if (item.name == "w:pPr") {
      if (const XmlNode* ind = child(item, "w:ind")) {
        // w:start is the other name for the same indent and is tried when w:left is missing or
        // unreadable. Lengths are in twentieths of a point, so 720 becomes 36 points.
        auto left = attr_float(ind->attributes, "w:left");
        if (!left) left = attr_float(ind->attributes, "w:start");
        if (left) level.left = *left / 20;
        if (const auto hanging = attr_float(ind->attributes, "w:hanging")) level.hanging = *hanging / 20;
      }
    } else if (item.name == "w:rPr") {
      read_run_properties(item.children, level.run, theme_fonts_);
    }
  }
  return level;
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
        // A level's position in this vector is the number by which numbering_label finds it.
        // Levels after the ninth are dropped.
        if (!lvl.is_element || lvl.name != "w:lvl" || levels.size() >= kMaxNumberingLevels) continue;
        levels.push_back(read_numbering_level(lvl));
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
        // Clamped to 8, so an ilvl of 12 lands on the last level. Together with the limit of nine
        // levels per definition, this keeps the level list in numbering_label, and so the counter
        // indexes, below nine.
        const auto level = static_cast<std::uint32_t>(std::min<std::uint64_t>(*ilvl, kMaxNumberingLevels - 1));
        if (const XmlNode* so = child(o, "w:startOverride")) {
          const auto start = attr_unsigned(so->attributes, "w:val");
          // A start that does not fit 32 bits is ignored instead of narrowed, and the level's own
          // start then applies.
          if (start && *start <= 0xFFFFFFFFULL) instance.start_overrides[level] = static_cast<std::uint32_t>(*start);
        }
        // The override replaces the whole level, not single properties of it; what it leaves out
        // is not filled in from the abstract definition.
        if (const XmlNode* lvl = child(o, "w:lvl")) instance.level_overrides[level] = read_numbering_level(*lvl);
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
  // The node passed is the one above w:settings; read_note_formats steps down into that element
  // itself.
  read_note_formats(build_xml_tree(text));
  // 36 points, half an inch, holds when no readable w:defaultTabStop follows. The first readable
  // one wins, clamped to 6 to 300 points: 720 gives 36, while 40 would give 2 and is raised to 6.
  document.default_tab_stop = 36;
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind != XmlToken::Kind::start || token.name != "w:defaultTabStop") continue;
    if (const auto value = attr_float(token.attributes, "w:val")) {
      document.default_tab_stop = std::clamp(*value / 20, 6.0F, 300.0F);
      break;
    }
  }
}

// Without an id the default paragraph style is used, and without that the result is empty. The
// chain is gathered from the style up to its furthest ancestor, then merged in the opposite
// direction.
StyleProps Reader::resolve_paragraph_style(std::optional<std::string_view> id) const {
  if (!id) {
    if (!default_paragraph_style_) return {};
    id = *default_paragraph_style_;
  }
  std::vector<const StyleProps*> chain;
  // Declared outside the loop because the chain may keep a pointer to it until the merge at the
  // end.
  StyleProps heading;
  std::optional<std::string> next(*id);
  std::set<std::string> seen;
  // The length limit also ends a chain in which styles are based on one another in a circle.
  while (next && chain.size() < kMaxStyleChain) {
    const auto found = paragraph_styles_.find(*next);
    // An id with no definition ends the chain, whether it was asked for directly or named as a
    // parent. If it looks like a heading, a built-in look becomes the bottom of the chain:
    // "Heading2" gives 14 point bold with 12 points before and 6 after.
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
  // From the furthest ancestor to the style itself, so that the nearer style is laid over what it
  // inherits.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out = merge_style_props(out, **it);
  return out;
}

// Same walk as for paragraph styles, but an unknown id simply ends it: no default style and no
// heading look. An unknown starting id therefore yields empty properties, which change nothing
// when merged.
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

// Turns merged properties into a concrete run, and is where gaps are finally filled: 10 points,
// the default colour and the theme's minor font. The on/off properties count as on only when they
// equal 1.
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
    // The rise is taken from the full size, before the run is shrunk: a 10 point superscript rises
    // 3.3 points and is drawn at 6.5.
    run.rise = 0.33F * size;
    run.size = size * 0.65F;
  } else if (props.vertical == VerticalAlign::subscript) {
    run.rise = -0.12F * size;
    run.size = size * 0.65F;
  }
  // Capitals are written into the text itself; the run carries no flag for them.
  run.text = props.caps == 1 ? base::upper_case(text) : std::move(text);
  return run;
}

// Advances the list's counters as well as building the label, so it has to be called once for each
// numbered paragraph, in document order. It may return nullopt after counting, and it overwrites
// left and hanging only where the level sets them.
std::optional<TextRun> Reader::numbering_label(const NumberingRef& ref, const RunProps& mark, float& left,
                                               float& hanging, std::uint8_t& suffix) {
  const auto instance = instances_.find(ref.num_id);
  if (instance == instances_.end()) return std::nullopt;
  // The list's levels: its abstract definition's, where the list redefines
  // none of its own.
  const auto abstract = abstracts_.find(instance->second.abstract_id);
  std::vector<const NumberingLevel*> levels;
  if (abstract != abstracts_.end()) {
    for (const NumberingLevel& level : abstract->second) levels.push_back(&level);
  }
  for (const auto& [at, level] : instance->second.level_overrides) {
    // An override can lie beyond the levels defined so far; the gap is filled with null pointers,
    // which is why each lookup below tests for null.
    if (levels.size() <= at) levels.resize(at + 1, nullptr);
    levels[at] = &level;
  }
  if (ref.ilvl >= levels.size() || levels[ref.ilvl] == nullptr) return std::nullopt;
  // Counters belong to the list instance, not the abstract definition, so two lists sharing a
  // definition count separately.
  auto& counters = counters_[ref.num_id];
  auto& started = counters_started_[ref.num_id];
  // Dereferences the level, so callers must have checked that it exists. An override of the start
  // wins over the level's own.
  const auto start_of = [&](std::uint32_t level) {
    const auto o = instance->second.start_overrides.find(level);
    return o != instance->second.start_overrides.end() ? o->second : levels[level]->start;
  };
  const std::uint32_t level = ref.ilvl;
  // The first use takes the start value itself, later ones add one: a start of 3 gives 3, 4, 5.
  counters[level] = started[level] ? counters[level] + 1 : start_of(level);
  started[level] = true;
  // A new item restarts the levels below it: after 1, 1.1, 1.2 and 2, the next second-level item
  // is 2.1 again.
  for (std::uint32_t deeper = level + 1; deeper < 9; ++deeper) started[deeper] = false;
  const NumberingLevel& def = *levels[level];
  if (def.left) left = *def.left;
  if (def.hanging) hanging = *def.hanging;
  suffix = def.suffix;
  // Tested after the counter and the indents are set, so an unlabelled level still counts and
  // still places its paragraph.
  if (def.format == "none") return std::nullopt;
  std::string text;
  if (def.format == "bullet") {
    const SymbolFont font = symbol_font_of(def.run);
    text = font != SymbolFont::none ? map_symbol_font_text(font, def.text) : base::map_symbol_private_use(def.text);
  } else {
    // Each %1 to %9 is replaced by that level's current number, in that level's own format:
    // "%1.%2" with counters at 2 and 3 gives "2.3". A percent sign without such a digit is copied
    // as it is.
    for (std::size_t i = 0; i < def.text.size(); ++i) {
      const char c = def.text[i];
      if (c == '%' && i + 1 < def.text.size() && def.text[i + 1] >= '1' && def.text[i + 1] <= '9') {
        const auto l = static_cast<std::uint32_t>(def.text[i + 1] - '1');
        ++i;
        // The digit is already skipped here, so a reference to an undefined level disappears from
        // the label entirely.
        if (l >= levels.size() || levels[l] == nullptr) continue;
        // A level not in use since its last restart shows its start value, without being marked as
        // started.
        const std::uint32_t n = started[l] ? counters[l] : start_of(l);
        text += format_number(n, levels[l]->format);
      } else {
        text += c;
      }
    }
  }
  if (text.empty()) return std::nullopt;
  RunProps props = merge_run_props(mark, def.run);
  // The level's formatting goes over that of the paragraph mark, but underlining is switched off
  // so the label never takes it from either.
  props.underline = 0;
  return make_run(props, std::move(text));
}

// Follows a relationship id to a part of the package and decodes it. Nothing is cached here: each
// call reads, counts and decodes again. An unknown id, a failed read, a passed limit and an
// undecodable picture all give nullopt.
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

// ---- the document ----

namespace {

// The main part, as the package's relationships name it.
std::string document_part_name(const OoxmlPackage& package) {
  // The fallback is the conventional location, tried when the relationships name no main part.
  return main_part_name(package).value_or("word/document.xml");
}

// The index points into the tree, so the tree must stay in place as long as the index is used.
// emplace keeps the first note when an id repeats.
void index_notes(const XmlNode& root, std::string_view element,
                 std::map<std::string, const XmlNode*, std::less<>>& index) {
  for (const XmlNode& top : root.children) {
    if (!top.is_element) continue;
    for (const XmlNode& note : top.children) {
      if (note.is_element && note.name == element) index.emplace(std::string(attr(note, "w:id")), &note);
    }
    // Only the first element, the root of the notes part, is searched.
    break;
  }
}

// Each section takes the blocks up to where the next one starts; the last
// takes the rest.
void place_sections(std::vector<FlowBlock>& blocks, SectionStarts& sections, FlowDocument& document) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    FlowSection& section = sections[i].second;
    // The stored index is where a section ends. With ten blocks and ends at 4, 7 and 10, the
    // sections get blocks 0 to 3, 4 to 6 and 7 to 9.
    const std::size_t end = i + 1 == sections.size() ? blocks.size() : std::min(sections[i].first, blocks.size());
    for (std::size_t b = position; b < end; ++b) section.blocks.push_back(std::move(blocks[b]));
    // Never moves backwards, so an end below the current position gives an empty section and no
    // block is moved out twice.
    position = std::max(position, end);
    document.sections.push_back(std::move(section));
  }
}

}  // namespace

// Theme, styles, numbering, settings and notes, around the main part.
void Reader::read_side_parts(FlowDocument& document) {
  const auto find = [&](std::string_view name) -> std::optional<std::string> {
    const auto part = find_part_by_suffix(finder_, name);
    if (!part) return std::nullopt;
    return read_part(*part);
  };
  std::string theme_part = find_part_by_suffix(finder_, "theme1.xml").value_or(folder_ + "/theme/theme1.xml");
  // The theme comes first: reading styles and numbering resolves fonts through theme_fonts_.
  theme_fonts_ = read_theme_fonts(package_, theme_part);
  theme_colors_ = read_theme_colors(package_, theme_part);
  read_styles(find("styles.xml"));
  read_numbering(find("numbering.xml"));
  read_settings(find("settings.xml"), document);
  // Texts, trees and indexes are all members because note_reference looks notes up while the body
  // is being read. The trees must not be rebuilt once indexed.
  footnotes_text_ = find("footnotes.xml").value_or("");
  endnotes_text_ = find("endnotes.xml").value_or("");
  footnotes_ = build_xml_tree(footnotes_text_);
  endnotes_ = build_xml_tree(endnotes_text_);
  index_notes(footnotes_, "w:footnote", footnote_by_id_);
  index_notes(endnotes_, "w:endnote", endnote_by_id_);
}

// The number formats of the footnotes and endnotes, where `parent` (the
// settings or a section) sets them.
void Reader::read_note_formats(const XmlNode& parent) {
  // Called for the settings first and for the body's last section afterwards, so the section's
  // format replaces the one from the settings. Where no format is given, the earlier one stays.
  for (const XmlNode& node : parent.children) {
    if (!node.is_element) continue;
    if (node.name == "w:settings") read_note_formats(node);
    NoteSeries* series = node.name == "w:footnotePr"  ? &footnote_series_
                         : node.name == "w:endnotePr" ? &endnote_series_
                                                      : nullptr;
    if (series == nullptr) continue;
    if (const XmlNode* format = child(node, "w:numFmt")) {
      if (const auto value = xml_attr(format->attributes, "w:val")) series->format = std::string(*value);
    }
  }
}

namespace {

// Each note opens with its number, in place of the reference mark its
// text may start with.
std::vector<FlowBlock> labelled_note(std::string_view number, std::vector<FlowBlock> note_blocks) {
  // Only the first paragraph gets the label; tables or other blocks before it are stepped over,
  // and a note without a paragraph stays unnumbered.
  for (FlowBlock& block : note_blocks) {
    auto* paragraph = std::get_if<ParagraphBlock>(&block.value);
    if (!paragraph) continue;
    TextRun label;
    if (!paragraph->runs.empty()) {
      // The label copies the font and colour of the first run before that run may be erased. A
      // raised first run is taken to be the reference mark: if it was shrunk to 5.2 points, the
      // label is drawn at 6, on the baseline.
      label = paragraph->runs.front();
      label.size = std::max(label.size, 6.0F);
      label.rise = 0;
      if (paragraph->runs.front().rise > 0) paragraph->runs.erase(paragraph->runs.begin());
    } else {
      label.size = 9;
    }
    label.text = std::string(number) + " ";
    paragraph->runs.insert(paragraph->runs.begin(), std::move(label));
    break;
  }
  return note_blocks;
}

}  // namespace

void Reader::label_notes(FlowDocument& document) {
  // One entry per footnote, in collected order: the one-based footnote number that note_reference
  // stores in a run is a position in this list. Skipping or reordering entries would break that
  // link.
  for (auto& [number, note_blocks] : footnote_series_.collected) {
    document.footnotes.push_back(labelled_note(number, std::move(note_blocks)));
  }
  for (auto& [number, note_blocks] : endnote_series_.collected) {
    // Endnotes need no such link and are joined into one flow of blocks.
    for (FlowBlock& block : labelled_note(number, std::move(note_blocks))) document.notes.push_back(std::move(block));
  }
}

std::expected<FlowDocument, ipc::EngineError> Reader::read() {
  const std::string main_name = document_part_name(package_);
  const auto main_text = fetch_part_text(package_, main_name);
  if (!main_text) return std::unexpected(missing_part_error(main_text.error()));
  const std::size_t slash = main_name.rfind('/');
  // For "word/document.xml" the folder is "word" and the relationships are read from
  // "word/_rels/document.xml.rels". The folder, relationships and finder must be set before
  // read_side_parts, which locates its parts through them.
  folder_ = slash == std::string::npos ? std::string() : main_name.substr(0, slash);
  const std::string file = slash == std::string::npos ? main_name : main_name.substr(slash + 1);
  relationships_ = read_relationships(package_, folder_ + "/_rels/" + file + ".rels");
  finder_ = PartFinder{relationships_, folder_, archive_names(package_)};
  FlowDocument document;
  read_side_parts(document);

  const XmlNode tree = build_xml_tree(*main_text);
  const XmlNode* doc = xml_child(tree.children, "w:document");
  if (!doc) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::corrupted));
  if (const XmlNode* background = child(*doc, "w:background")) {
    const auto color = xml_attr(background->attributes, "w:color");
    // A white background is left unset, the same as none at all.
    if (color && is_hex_color(*color) && !is_white(parse_rgb_hex(*color)))
      document.page_background = parse_rgb_hex(*color);
  }
  const XmlNode* body = child(*doc, "w:body");
  if (!body) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::corrupted));

  // The marks are numbered as the body is read: the last section's note
  // formats, which hold for the document, are known before.
  const XmlNode* final_sect = child(*body, "w:sectPr");
  if (final_sect) read_note_formats(*final_sect);
  std::vector<FlowBlock> blocks;
  SectionStarts sections;
  // Sections that end inside the body are added to the list here with their block index; the final
  // one is added below.
  read_blocks(body->children, blocks, nullptr, &sections);
  const XmlNode empty;
  // Built as a separate value first, since it reads from the section before it, and emplace_back
  // may move the stored sections in memory. A body without final section properties is read as if
  // they were empty.
  FlowSection last =
      read_section(final_sect ? *final_sect : empty, sections.empty() ? nullptr : &sections.back().second);
  sections.emplace_back(blocks.size(), std::move(last));
  place_sections(blocks, sections, document);
  // Runs last, because it moves the collected notes out, and those are complete only once the body
  // and the sections have been read.
  label_notes(document);
  return document;
}

}  // namespace docx

std::expected<FlowDocument, ipc::EngineError> read_docx(const OoxmlPackage& package) {
  // The reader gathers counters, notes and image totals as it goes, so each document gets a new
  // one.
  docx::Reader reader(package);
  return reader.read();
}

}  // namespace kavro::convert
