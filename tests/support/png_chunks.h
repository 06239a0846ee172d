// PNG files put together chunk by chunk, including what no encoder writes: a
// chunk may claim any length. Header-only; needs zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::test {

inline std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
          static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// One chunk; `claimed` replaces the true data length in the length field.
inline std::string png_chunk(std::string_view type, std::string_view data,
                             std::optional<std::uint32_t> claimed = std::nullopt) {
  std::string body = std::string(type) + std::string(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(claimed.value_or(static_cast<std::uint32_t>(data.size()))) + body + be32(static_cast<std::uint32_t>(crc));
}

// The signature and the header chunk (colour type as the PNG format numbers it).
inline std::string png_start(std::uint32_t width, std::uint32_t height, int depth, int colour,
                             bool interlaced = false) {
  const std::string ihdr = be32(width) + be32(height) + static_cast<char>(depth) + static_cast<char>(colour) +
                           std::string(2, '\0') + static_cast<char>(interlaced ? 1 : 0);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
}

// Scanlines (each with its filter byte) deflated into one IDAT, then IEND.
inline std::string png_finish(std::string_view scanlines) {
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  std::string deflated(size, '\0');
  compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(scanlines.data()),
           static_cast<uLong>(scanlines.size()));
  deflated.resize(size);
  return png_chunk("IDAT", deflated) + png_chunk("IEND", "");
}

}  // namespace kavro::test
