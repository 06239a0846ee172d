// Font files for the font tests: the staged provided faces, and copies with a
// table field patched, a family renamed, or wrapped in a collection.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine_harness.h"

namespace kavro::test {

inline std::string staged_fonts_dir() { return stage_dir() + "/share/pdf-kavro/fonts"; }
inline std::string staged_font(const std::string& file) { return read_file(staged_fonts_dir() + "/" + file); }

// Reads four big-endian bytes, the order in which font files store numbers. Each byte goes through
// unsigned char first: with a signed char, values from 0x80 up would sign-extend and spoil the
// higher bits. The range is not checked, so at + 3 must lie inside b.
inline std::uint32_t get_u32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | static_cast<unsigned char>(b[at + 3]);
}
inline void put_u16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v & 0xFF);
}
inline void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, static_cast<std::uint16_t>(v >> 16));
  put_u16(b, at + 2, static_cast<std::uint16_t>(v & 0xFFFF));
}

// Offset of a table in a single-font file.
inline std::size_t table_offset(std::string_view font, std::string_view tag) {
  // Bytes 4 and 5 hold the table count. The directory starts at byte 12 with 16 bytes per table:
  // tag, checksum, offset, length. The offset thus sits 8 bytes into a record, at 36 for the
  // second table.
  const std::size_t tables =
      (std::size_t{static_cast<unsigned char>(font[4])} << 8) | static_cast<unsigned char>(font[5]);
  for (std::size_t i = 0; i < tables; ++i) {
    if (font.substr(12 + 16 * i, 4) == tag) return get_u32(font, 12 + 16 * i + 8);
  }
  throw std::runtime_error("no table " + std::string(tag));
}

// The font comes in by value, so calls can be nested on one shared base. The offset counts from
// the start of the table.
inline std::string with_u16(std::string font, std::string_view tag, std::size_t offset, std::uint16_t value) {
  put_u16(font, table_offset(font, tag) + offset, value);
  return font;
}

// Replaces the family in every name record (same length: offsets stay).
inline std::string renamed(std::string font, std::string_view from, std::string_view to) {
  if (from.size() != to.size()) throw std::runtime_error("rename needs equal lengths");
  // Names may be stored with one byte per character or as UTF-16BE. The widened pair covers the
  // latter, so "Ca" is also found as 00 43 00 61; this widening fits ASCII names.
  std::string from16, to16;
  for (std::size_t i = 0; i < from.size(); ++i) {
    from16 += '\0', from16 += from[i];
    to16 += '\0', to16 += to[i];
  }
  for (const auto& [a, b] : {std::pair{std::string(from), std::string(to)}, std::pair{from16, to16}}) {
    for (std::size_t at = font.find(a); at != std::string::npos; at = font.find(a, at + 1))
      font.replace(at, a.size(), b);
  }
  return font;
}

// A collection announcing `announced` faces, each the given font.
inline std::string collection_of(const std::string& font, std::uint32_t announced) {
  const std::size_t header = 12 + 4 * std::size_t{announced};
  std::string out(header, '\0');
  out.replace(0, 4, "ttcf");
  put_u32(out, 4, 0x00010000);
  put_u32(out, 8, announced);
  // Each entry points at the one copy of the font behind the header. With 0 faces the list is
  // empty, yet the font still follows.
  for (std::uint32_t i = 0; i < announced; ++i) put_u32(out, 12 + 4 * i, static_cast<std::uint32_t>(header));
  std::string body = font;
  const std::size_t tables =
      (std::size_t{static_cast<unsigned char>(font[4])} << 8) | static_cast<unsigned char>(font[5]);
  // Table offsets count from the start of the whole file, so each grows by the header's size: 20
  // bytes for two faces, 92 for twenty.
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * i + 8;
    put_u32(body, at, get_u32(body, at) + static_cast<std::uint32_t>(header));
  }
  return out + body;
}

}  // namespace kavro::test
