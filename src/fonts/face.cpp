#include "fonts/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace kavro::fonts {

std::optional<std::uint16_t> read_u16(std::string_view table, std::size_t offset) {
  if (offset + 2 > table.size()) return std::nullopt;
  return static_cast<std::uint16_t>((static_cast<unsigned char>(table[offset]) << 8) |
                                    static_cast<unsigned char>(table[offset + 1]));
}

std::optional<std::int16_t> read_i16(std::string_view table, std::size_t offset) {
  const auto value = read_u16(table, offset);
  if (!value) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

std::optional<std::uint32_t> read_u32(std::string_view table, std::size_t offset) {
  const auto high = read_u16(table, offset);
  const auto low = read_u16(table, offset + 2);
  if (!high || !low) return std::nullopt;
  return (static_cast<std::uint32_t>(*high) << 16) | *low;
}

// One FreeType library per face, so that faces never share FreeType state
// across threads.
struct Face::FreeType {
  FtLibrary library;  // declared first, so the face goes first
  FtFace face;
};

std::shared_ptr<Face> Face::parse(std::string_view bytes, std::uint32_t face_index) {
  if (bytes.empty() || face_index > 0xFFFF) return nullptr;
  std::shared_ptr<Face> face(new Face());
  face->bytes_ = bytes;
  face->face_index_ = face_index;
  face->ft_ = std::make_unique<FreeType>();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  face->ft_->library.reset(library);
  FT_Face ft_face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(face_index), &ft_face) != 0) {
    return nullptr;
  }
  face->ft_->face.reset(ft_face);
  if (!FT_IS_SFNT(ft_face)) return nullptr;
  const HbBlob blob{
      hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr)};
  face->hb_face_.reset(hb_face_create(blob.get(), face_index));
  hb_face_make_immutable(face->hb_face_.get());
  face->hb_font_.reset(hb_font_create(face->hb_face_.get()));
  hb_font_make_immutable(face->hb_font_.get());
  return face;
}

Face::~Face() = default;

std::string_view Face::table(std::uint32_t tag) const {
  // The table lies inside the font bytes, which outlive the face.
  const HbBlob blob{hb_face_reference_table(hb_face_.get(), tag)};
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  return data != nullptr ? std::string_view(data, length) : std::string_view();
}

std::uint16_t Face::units_per_em() const { return read_u16(table(table_tag('h', 'e', 'a', 'd')), 18).value_or(0); }

VerticalMetrics Face::vertical_metrics() const {
  const std::string_view hhea = table(table_tag('h', 'h', 'e', 'a'));
  const std::string_view os2 = table(table_tag('O', 'S', '/', '2'));
  const bool has_os2 = !os2.empty();
  const auto os2_version = read_u16(os2, 0).value_or(0);
  const auto fs_selection = read_u16(os2, 62).value_or(0);
  const std::int16_t typo_ascender = read_i16(os2, 68).value_or(0);
  const std::int16_t typo_descender = read_i16(os2, 70).value_or(0);
  const std::int16_t typo_line_gap = read_i16(os2, 72).value_or(0);
  const auto win_ascent = read_u16(os2, 74).value_or(0);
  const auto win_descent = read_u16(os2, 76).value_or(0);
  const std::int16_t hhea_ascender = read_i16(hhea, 4).value_or(0);
  const std::int16_t hhea_descender = read_i16(hhea, 6).value_or(0);
  const std::int16_t hhea_line_gap = read_i16(hhea, 8).value_or(0);

  VerticalMetrics metrics;
  // USE_TYPO_METRICS (fsSelection bit 7) is defined from OS/2 version 4 on.
  if (has_os2 && os2_version >= 4 && (fs_selection & 0x80) != 0) {
    metrics.ascender = typo_ascender;
    metrics.descender = typo_descender;
    metrics.line_gap = typo_line_gap;
    return metrics;
  }
  metrics.ascender = hhea_ascender;
  metrics.descender = hhea_descender;
  metrics.line_gap = hhea_line_gap;
  if (has_os2) {
    if (metrics.ascender == 0) {
      metrics.ascender = typo_ascender != 0 ? typo_ascender : static_cast<std::int16_t>(win_ascent);
    }
    if (metrics.descender == 0) {
      metrics.descender =
          typo_descender != 0 ? typo_descender : static_cast<std::int16_t>(-static_cast<int>(win_descent));
    }
    if (hhea_ascender == 0 || hhea_descender == 0) {
      metrics.line_gap = (typo_ascender != 0 || typo_descender != 0) ? typo_line_gap : std::int16_t{0};
    }
  }
  return metrics;
}

bool Face::maps_char(char32_t c) const {
  const std::lock_guard<std::mutex> hold(ft_lock_);
  FT_Face face = ft_->face.get();
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    bool unicode = map->platform_id == 0 || (map->platform_id == 3 && map->encoding_id == 1);
    if (map->platform_id == 3 && map->encoding_id == 10) {
      const FT_Long format = FT_Get_CMap_Format(map);
      unicode = format == 12 || format == 13;
    }
    if (!unicode || FT_Set_Charmap(face, map) != 0) continue;
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) != 0) return true;
  }
  return false;
}

std::vector<std::pair<char32_t, char32_t>> Face::character_ranges() const {
  const HbSet set{hb_set_create()};
  hb_face_collect_unicodes(hb_face_.get(), set.get());
  std::vector<std::pair<char32_t, char32_t>> ranges;
  hb_codepoint_t first = HB_SET_VALUE_INVALID;
  hb_codepoint_t last = HB_SET_VALUE_INVALID;
  while (hb_set_next_range(set.get(), &first, &last)) ranges.emplace_back(first, last);
  return ranges;
}

namespace {

// UTF-16BE to UTF-8; nullopt for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16be(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = read_u16(bytes, 2 * i).value_or(0);
  return base::utf16_to_utf8_strict(units);
}

std::optional<std::string> name_record(std::string_view name, std::uint16_t wanted_id) {
  const auto count = read_u16(name, 2);
  const auto storage = read_u16(name, 4);
  if (!count || !storage) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = 6 + i * 12;
    const auto platform = read_u16(name, record);
    const auto encoding = read_u16(name, record + 2);
    const auto id = read_u16(name, record + 6);
    const auto length = read_u16(name, record + 8);
    const auto offset = read_u16(name, record + 10);
    if (!platform || !encoding || !id || !length || !offset) break;
    if (*id != wanted_id) continue;
    if (!(*platform == 0 || (*platform == 3 && (*encoding == 0 || *encoding == 1)))) continue;
    const std::size_t start = std::size_t{*storage} + *offset;
    if (start + *length > name.size()) continue;
    if (auto text = decode_utf16be(name.substr(start, *length))) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Face::family_name() const {
  const std::string_view name = table(table_tag('n', 'a', 'm', 'e'));
  if (auto typographic = name_record(name, 16)) return typographic;
  return name_record(name, 1);
}

std::optional<std::int32_t> Face::advance(std::uint32_t glyph) const {
  if (!has_table(table_tag('h', 'm', 't', 'x')) || !has_table(table_tag('h', 'h', 'e', 'a'))) return std::nullopt;
  // The font's scale is its units per em, so the advance is in font units.
  return hb_font_get_glyph_h_advance(hb_font_.get(), glyph);
}

bool is_embeddable(const Face& face) {
  const std::string_view os2 = face.table(table_tag('O', 'S', '/', '2'));
  if (os2.empty()) return true;
  const std::uint16_t fs_type = read_u16(os2, 8).value_or(0);
  const unsigned usage = fs_type & 0x000Fu;
  if (read_u16(os2, 0).value_or(0) >= 3) return usage != 2;
  return usage == 0 || (fs_type & 0x000Cu) != 0;
}

}  // namespace kavro::fonts
