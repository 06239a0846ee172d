/*
 * Turns the glyphs a piece of output has shown into embeddable subset fonts. While text is laid
 * out, record_glyph and record_missing hand out numbers in order of first use. prepare_embedding
 * then goes through the recorded fonts, has HarfBuzz cut each program down, and collects metrics,
 * widths and a ToUnicode CMap under the codes of the new program. Two numberings meet here: the id
 * given at recording time and the glyph number in the subset program, with the codes vector
 * leading from the first to the second. A font that fails at some step is left out, and
 * PreparedFonts::code then answers nullopt for it.
 */
#include "fonts/subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>

#include "base/utf8.h"
#include "fonts/cff_charset.h"
#include "fonts/face.h"
#include "fonts/handles.h"

namespace kavro::fonts {
namespace {

// Both members come from one subset plan, so a code is only meaningful together with these bytes.
struct SubsetProgram {
  std::string bytes;
  std::vector<std::uint16_t> codes;  // first-use id -> glyph number in the program
};

// The tables a composite font's program needs; everything else is dropped
// (the PDF supplies encoding and metrics).
constexpr std::uint32_t kKeptTables[] = {
    table_tag('g', 'l', 'y', 'f'), table_tag('l', 'o', 'c', 'a'), table_tag('C', 'F', 'F', ' '),
    table_tag('h', 'e', 'a', 'd'), table_tag('h', 'h', 'e', 'a'), table_tag('h', 'm', 't', 'x'),
    table_tag('m', 'a', 'x', 'p'), table_tag('n', 'a', 'm', 'e'), table_tag('p', 'o', 's', 't'),
};

// The ids in `subset` index the returned codes, because they are pushed in new_to_old order. One
// glyph without a usable number fails the whole font, since a gap would shift the codes of the ids
// after it.
std::optional<SubsetProgram> subset_program(std::string_view bytes, std::uint32_t face_number,
                                            const FontSubset& subset) {
  // HarfBuzz does not copy a read-only blob, so `bytes` has to outlive the objects made from it in
  // this function.
  const HbBlob blob{
      hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr)};
  // hb_face_create answers an empty face instead of null, which is why the glyph count is tested
  // next.
  const HbFace face{hb_face_create(blob.get(), face_number)};
  if (hb_face_get_glyph_count(face.get()) == 0) return std::nullopt;  // not a font, or no such face
  const auto has_table = [&](std::uint32_t tag) {
    const HbBlob table{hb_face_reference_table(face.get(), tag)};
    return hb_blob_get_length(table.get()) > 0;
  };
  // Only glyf and CFF outlines can go into the program, so a font with neither, such as one
  // holding bitmaps alone, is refused before any subsetting work.
  if (!has_table(table_tag('g', 'l', 'y', 'f')) && !has_table(table_tag('C', 'F', 'F', ' '))) return std::nullopt;

  const HbSubsetInput input{hb_subset_input_create_or_fail()};
  if (!input) return std::nullopt;
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  for (const std::uint16_t old : subset.new_to_old) hb_set_add(glyphs, old);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // HarfBuzz takes the tables to drop, while kKeptTables lists those to keep. The default set is
  // emptied, filled with the kept tags and inverted, so every tag not in the list is dropped.
  // Inverting without the clear would mix the defaults into the result.
  hb_set_clear(dropped);
  for (const std::uint32_t tag : kKeptTables) hb_set_add(dropped, tag);
  hb_set_invert(dropped);
  // Glyph 0 is in every subset that record_glyph creates; without the notdef flag its outline
  // would be emptied.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

  const HbSubsetPlan plan{hb_subset_plan_create_or_fail(face.get(), input.get())};
  if (!plan) return std::nullopt;
  // The plan decides the numbers before the subset is executed. It also pulls in the components of
  // composite glyphs, so ids and codes may differ. If new_to_old is {0, 50, 20} and the plan
  // numbers glyphs in ascending source order, the codes are {0, 2, 1}.
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  SubsetProgram program;
  program.codes.reserve(subset.new_to_old.size());
  for (const std::uint16_t old : subset.new_to_old) {
    const hb_codepoint_t code = hb_map_get(mapping, old);
    // Content streams write two-byte codes, so a larger number could not be expressed.
    if (code == HB_MAP_VALUE_INVALID || code > 0xFFFF) return std::nullopt;
    program.codes.push_back(static_cast<std::uint16_t>(code));
  }
  const HbFace result{hb_subset_plan_execute_or_fail(plan.get())};
  if (!result) return std::nullopt;
  const HbBlob out{hb_face_reference_blob(result.get())};
  unsigned length = 0;
  const char* data = hb_blob_get_data(out.get(), &length);
  if (data == nullptr || length == 0) return std::nullopt;
  // The data belongs to the blob, which is released on return, hence the copy.
  program.bytes.assign(data, length);
  return program;
}

// Readers differ on how they select a glyph of a CID-keyed program: by its
// CID through the charset, or by its glyph number. The subsetter keeps the
// source font's CIDs, so the charset is renumbered to give each glyph its
// glyph number, and both ways meet. False when the CFF cannot be read.
bool renumber_cids(SubsetProgram& program) {
  const auto face = Face::parse(program.bytes, 0);
  if (!face) return false;
  const std::string_view table = face->table(table_tag('C', 'F', 'F', ' '));
  // No CFF table means TrueType outlines, which have no charset to renumber.
  if (table.empty()) return true;
  std::string cff(table);
  const CffKind kind = number_cids_by_glyph(cff);
  if (kind == CffKind::unreadable) return false;
  if (kind == CffKind::cid_keyed) {
    // The pointer difference gives the table's offset, which relies on the face handing out views
    // into program.bytes. As many bytes are replaced as are written, so the tables behind this one
    // keep their offsets.
    program.bytes.replace(static_cast<std::size_t>(table.data() - program.bytes.data()), cff.size(), cff);
  }
  return true;
}

// Writes from the highest digit down, padded with zeros: 0x1F4 with four digits gives 01F4. Bits
// above the requested digits are lost, so the caller has to pick a wide enough count.
void append_hex(std::string& out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

void append_hex4(std::string& out, unsigned value) { append_hex(out, value, 4); }

// Font units to thousandths of an em: 512 units at 2048 per em give 250. `upem` must not be zero.
float converted(std::int32_t value, float upem) { return static_cast<float>(value) * 1000.0f / upem; }

}  // namespace

// Glyphs 50, 20, 50 recorded in a new subset give the ids 1, 2, 1 and leave new_to_old as {0, 50,
// 20}.
std::uint16_t record_glyph(FontSubsets& subsets, std::size_t index, const ShapedGlyph& glyph) {
  auto map_glyph = [](FontSubset& subset, std::uint16_t old) {
    if (const auto found = subset.old_to_new.find(old); found != subset.old_to_new.end()) return found->second;
    // The id equals the position in new_to_old, so counter, vector and map have to change
    // together. Glyph numbers have 16 bits, so ids of the same width are enough even for a font
    // shown completely.
    const std::uint16_t id = subset.next_id++;
    subset.new_to_old.push_back(old);
    subset.old_to_new.emplace(old, id);
    return id;
  };
  auto [position, created] = subsets.try_emplace(index);
  FontSubset& subset = position->second;
  if (created) map_glyph(subset, 0);  // the missing glyph keeps number 0
  const std::uint16_t id = map_glyph(subset, glyph.glyph_id);
  // Later glyphs of a cluster carry no text; skipping them leaves room for a text the same glyph
  // may bring in another place.
  if (!glyph.text.empty()) subset.texts.try_emplace(id, glyph.text);
  subset.widths.insert_or_assign(id, glyph.width);
  return id;
}

// Text and width together form the key, so one character drawn with two advances gets two codes.
// The number is the position in `glyphs`: number 300 becomes code 44 of font 1, whose name is
// "M2".
MissingCode record_missing(MissingGlyphs& missing, std::string_view text, std::uint16_t width) {
  const auto [found, added] = missing.numbers.try_emplace({std::string(text), width}, missing.glyphs.size());
  if (added) missing.glyphs.push_back({std::string(text), width});
  return {found->second / kMissingCodesPerFont, static_cast<std::uint8_t>(found->second % kMissingCodesPerFont)};
}

std::string missing_font_name(std::size_t font) { return "M" + std::to_string(font + 1); }

std::string font_postscript_name(FontRegistry& registry, std::size_t index) {
  std::string fallback = "Font" + std::to_string(index);
  const auto path = registry.font_path(index);
  if (!path) return fallback;
  const std::size_t slash = path->rfind('/');
  const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fallback;
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".ttf" keeps its whole name and yields "ttf".
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string out;
  std::size_t pos = 0;
  while (pos < stem.size() && out.size() < 40) {
    const char32_t c = base::next_utf8(stem, pos);
    // Keeping only ASCII letters and digits gives a PDF name that needs no escaping: "My-Font
    // 2.ttf" becomes "MyFont2". A stem without any such character falls back to "Font" and the
    // index.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
  }
  return out.empty() ? fallback : out;
}

std::string subset_tag(std::size_t index) {
  // The first letter gives the index modulo 26 (7 is invertible modulo 26);
  // the other five carry the higher base-26 digits, so no two indexes below
  // 26^6 share a tag, and indexes below 26 keep their plain pattern.
  std::string tag;
  // Index 1 gives t = 7 and the tag HKNQTW. Index 27 has the same t but a higher digit of 1, which
  // moves the second letter by one: HLNQTW.
  const std::size_t t = (index % 26) * 7;
  std::size_t higher = index / 26;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::size_t digit = k == 0 ? 0 : higher % 26;
    if (k > 0) higher /= 26;
    tag.push_back(static_cast<char>('A' + (t + 3 * k + digit) % 26));
  }
  return tag;
}

// With one-byte codes the keys must stay below 256, as append_hex would cut off the higher digits.
// An empty map gives a CMap without any bfchar block.
std::string to_unicode_cmap(const std::map<std::uint16_t, std::string>& texts, int code_bytes) {
  const int digits = code_bytes == 1 ? 2 : 4;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n";
  out += digits == 2 ? "<00> <FF>\n" : "<0000> <FFFF>\n";
  out += "endcodespacerange\n";
  auto entry = texts.begin();
  while (entry != texts.end()) {
    // A bfchar block may hold at most 100 entries, so 250 texts are written as blocks of 100, 100
    // and 50.
    const std::size_t block = std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(entry, texts.end())));
    out += std::to_string(block) + " beginbfchar\n";
    for (std::size_t i = 0; i < block; ++i, ++entry) {
      out += '<';
      append_hex(out, entry->first, digits);
      out += "> <";
      std::vector<unsigned> units;
      std::size_t pos = 0;
      // The limit is tested before each character, so a pair added at 255 units leaves 257, which
      // the resize below cuts back.
      while (pos < entry->second.size() && units.size() < 256) {
        const char32_t c = base::next_utf8(entry->second, pos);
        if (c >= 0x10000) {
          // Characters above U+FFFF are written as UTF-16 pairs: U+1F600 leaves 0xF600, which
          // splits into D83D and DE00.
          units.push_back(0xD800 + ((c - 0x10000) >> 10));
          units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          units.push_back(c);
        }
      }
      if (units.size() > 256) units.resize(256);  // may cut a surrogate pair, as the limit says
      for (const unsigned unit : units) append_hex4(out, unit);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

std::optional<std::uint16_t> PreparedFonts::code(std::size_t index, std::uint16_t id) const {
  for (const auto& font : fonts) {
    if (font.index == index) {
      // An id recorded after prepare_embedding ran has no code in the finished program.
      if (id >= font.codes.size()) return std::nullopt;
      return font.codes[id];
    }
  }
  return std::nullopt;
}

PreparedFonts prepare_embedding(FontRegistry& registry, const FontSubsets& subsets) {
  PreparedFonts prepared;
  for (const auto& [index, subset] : subsets) {
    const auto bytes = registry.font_data(index);
    const SharedFace face = registry.cached_face(index);
    if (!bytes || !face) continue;
    // Provided faces and fallback files are read as face 0; only fonts added later may sit at
    // another place in a collection.
    const std::uint32_t face_number = index < registry.entry_count() ? 0 : registry.face_index(index).value_or(0);
    auto program = subset_program(*bytes, face_number, subset);
    if (!program) continue;
    if (!renumber_cids(*program)) continue;

    EmbeddableFont font;
    font.index = index;
    font.resource_name = "U" + std::to_string(index);
    font.base_font = subset_tag(index) + "+" + font_postscript_name(registry, index);
    font.cff = face->has_table(table_tag('C', 'F', 'F', ' '));
    font.program = std::move(program->bytes);
    font.codes = std::move(program->codes);

    const float upem = std::max(static_cast<float>(face->units_per_em()), 1.0f);
    const std::string_view head = face->table(table_tag('h', 'e', 'a', 'd'));
    // The head table holds xMin, yMin, xMax and yMax as 16-bit values from offset 36. A missing
    // table gives a box of zeros.
    for (std::size_t i = 0; i < 4; ++i) font.bbox[i] = converted(read_i16(head, 36 + 2 * i).value_or(0), upem);
    const VerticalMetrics metrics = face->vertical_metrics();
    font.ascent = converted(metrics.ascender, upem);
    font.descent = converted(metrics.descender, upem);
    const std::string_view os2 = face->table(table_tag('O', 'S', '/', '2'));
    // The cap height exists from OS/2 version 2 on, in bytes 88 and 89. The size test is what
    // allows the unchecked read below; other fonts use the ascent.
    const bool has_cap_height = read_u16(os2, 0).value_or(0) >= 2 && os2.size() >= 90;
    font.cap_height = has_cap_height ? converted(*read_i16(os2, 88), upem) : font.ascent;

    // Needs at least one code, which holds because record_glyph enters glyph 0 in each new subset.
    const std::uint16_t highest = *std::max_element(font.codes.begin(), font.codes.end());
    font.widths.assign(std::size_t{highest} + 1, 0.0f);
    // Widths move from ids to codes: with codes {0, 2, 1}, widths of 600 for id 1 and 250 for id 2
    // give {0, 250, 600}. Codes without a recorded width, such as pulled-in components, stay at 0.
    for (const auto& [id, width] : subset.widths) font.widths[font.codes[id]] = width;
    std::map<std::uint16_t, std::string> texts;
    for (const auto& [id, text] : subset.texts) texts.emplace(font.codes[id], text);
    font.to_unicode = to_unicode_cmap(texts);
    prepared.fonts.push_back(std::move(font));
  }
  return prepared;
}

}  // namespace kavro::fonts
