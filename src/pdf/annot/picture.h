// Pictures: PNG or JPEG bytes (and GIF, its first frame, where the caller
// takes it) decoded into an RGB plane and, when any pixel is not fully
// opaque, an alpha plane for a soft mask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

// Larger pictures are refused: 16 megapixels is a large photograph, and its
// planes already take about 64 MB.
inline constexpr std::uint64_t kMaxPicturePixels = 16000000;
// What the decoders may allocate for themselves.
inline constexpr std::uint64_t kPictureDecoderMemory = 8 * kMaxPicturePixels + 16 * 1024 * 1024;

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgb;    // 3 bytes per pixel, rows top down
  std::string alpha;  // 1 byte per pixel; empty when every pixel is opaque
};

enum class PictureFormats { png_jpeg, png_jpeg_gif };

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the header of a PNG or JPEG says of its size, read without decoding
// a pixel, so that a whole picture over a limit can be told from a damaged
// one; nothing for anything else.
std::optional<PictureSize> picture_size(std::string_view bytes);

// The format is guessed from the first bytes; nothing for anything that is
// not a PNG or JPEG that decodes whole within the limits.
std::optional<Picture> decode_picture(std::string_view bytes);
// The same with another pixel limit (width × height) and, with GIF allowed,
// the first frame of a GIF on its canvas (what it leaves uncovered, and its
// transparent colour, transparent). A GIF whose canvas or frame passes the
// limit is refused before its pixels are read.
std::optional<Picture> decode_picture(std::string_view bytes, std::uint64_t max_pixels,
                                      PictureFormats formats = PictureFormats::png_jpeg);

}  // namespace kavro::pdf
