// A parsed font face: FreeType parses the face and answers character-map
// lookups, HarfBuzz shapes and subsets; the raw tables are read directly.
// A Face refers to its font bytes without owning them: the bytes must outlive
// it (the registry never frees font bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/handles.h"

namespace kavro::fonts {

constexpr std::uint32_t table_tag(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

// Big-endian reads inside a table; out of range reads as nullopt.
std::optional<std::uint16_t> read_u16(std::string_view table, std::size_t offset);
std::optional<std::int16_t> read_i16(std::string_view table, std::size_t offset);
std::optional<std::uint32_t> read_u32(std::string_view table, std::size_t offset);

// Ascender, descender and line gap in font units, as line heights and font
// descriptors use them.
struct VerticalMetrics {
  std::int16_t ascender = 0;
  std::int16_t descender = 0;
  std::int16_t line_gap = 0;
};

class Face {
 public:
  // nullptr when the bytes hold no sfnt face at that number.
  static std::shared_ptr<Face> parse(std::string_view bytes, std::uint32_t face_index);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  std::uint32_t face_index() const { return face_index_; }
  // The table's bytes (a view into the font bytes), empty when absent.
  std::string_view table(std::uint32_t tag) const;
  bool has_table(std::uint32_t tag) const { return !table(tag).empty(); }
  // The head table's value, 0 included.
  std::uint16_t units_per_em() const;
  VerticalMetrics vertical_metrics() const;
  // Through any Unicode subtable of the character map, in table order.
  bool maps_char(char32_t c) const;
  // Every character the Unicode character maps cover, as sorted inclusive
  // ranges.
  std::vector<std::pair<char32_t, char32_t>> character_ranges() const;
  // Family name from the name table (typographic family first), decoded but
  // not cleaned; nullopt when no usable record decodes.
  std::optional<std::string> family_name() const;
  // The advance of a glyph in font units from the horizontal metrics; nullopt
  // when the face has none.
  std::optional<std::int32_t> advance(std::uint32_t glyph) const;

  hb_face_t* hb_face() const { return hb_face_.get(); }
  hb_font_t* hb_font() const { return hb_font_.get(); }

 private:
  struct FreeType;
  Face() = default;

  std::string_view bytes_;
  std::uint32_t face_index_ = 0;
  std::unique_ptr<FreeType> ft_;
  mutable std::mutex ft_lock_;  // FreeType faces are not safe for concurrent use
  HbFace hb_face_;
  HbFont hb_font_;
};

// Whether the OS/2 licence flags allow embedding (true without an OS/2 table).
bool is_embeddable(const Face& face);

}  // namespace kavro::fonts
