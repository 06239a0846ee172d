// The one way the engine decodes PNG files: libpng's full reader under fixed
// limits, so that what a file claims costs nothing before its pixels do.
// Only the chunks the pixels need are read (IHDR, PLTE, tRNS, IDAT); every
// other chunk, text and profiles included, is skipped without being stored,
// whatever length it announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kavro::pdf {

// No side may pass this (libpng's own default, set here explicitly).
inline constexpr std::uint32_t kMaxPngSide = 1'000'000;
// What libpng may allocate for one chunk, and how many chunks it may keep:
// none of the chunks read needs more than a palette's 768 bytes.
inline constexpr std::size_t kMaxPngChunkBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxPngKeptChunks = 16;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width × height × 4 bytes, rows top down, alpha straight. Left
  // uninitialised until decoded, so that a file claiming a large image costs
  // memory only for the rows it really holds.
  std::unique_ptr<std::uint8_t[]> rgba;

  std::size_t pixel_count() const { return std::size_t{width} * height; }
};

// One colour sample of a pixel that covers `alpha` / 255 of the white paper
// beneath it: what the eye sees of it there. Transparent pixels are often
// stored black, which dropping the alpha would show.
inline std::uint8_t over_white(std::uint8_t sample, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((unsigned{sample} * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// 8-bit RGBA whatever the file's colour type and depth (palette and grey
// expanded, 16-bit samples scaled, no gamma applied); nothing for a file that
// is damaged, cut short, or has more than `max_pixels` (width × height), and
// nothing when memory runs out.
std::optional<RgbaImage> decode_png_rgba(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace kavro::pdf
