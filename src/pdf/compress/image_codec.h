// The image work of recompression: JPEG and zlib decoding into 8-bit pixels,
// resampling with a triangle filter, and JPEG encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::pdf {

// 8-bit samples, rows top to bottom without padding; 1 (gray) or 3 (RGB)
// samples a pixel, or 4 (CMYK as a JPEG stores it) where said.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::size_t channels = 0;
  std::vector<std::uint8_t> pixels;
};

// Whether a CMYK JPEG is decoded (into RGB) or refused: an image of a PDF
// must agree with the colour space its dictionary names.
enum class CmykJpegs { refuse, to_rgb };

// Gray and colour JPEGs (colour comes out as RGB); nothing for what the
// decoder refuses, or for an image whose pixels would pass `max_bytes` (a
// CMYK one's four samples a pixel included).
std::optional<Image> decode_jpeg(std::string_view data, std::uint64_t max_bytes, CmykJpegs cmyk = CmykJpegs::refuse);

// How many samples of a component a JPEG keeps across and down, against
// the other components (2 by 2 for the brightness of a usual colour JPEG,
// whose colours keep one in four; 1 by 1 for all when nothing is left out).
struct JpegSampling {
  int across = 1, down = 1;
  bool operator==(const JpegSampling&) const = default;
};

// A JPEG's samples as it stores them (gray, RGB, or CMYK left as its four
// samples are, inverted or not), whether it carries Adobe's marker (which
// tells readers of CMYK that 0 is full ink), the quality its luminance
// table was made with (an estimate, 1..100), and each component's sampling.
struct StoredJpeg {
  Image image;
  bool adobe = false;
  int quality = 75;
  std::vector<JpegSampling> sampling;
};
std::optional<StoredJpeg> decode_jpeg_as_stored(std::string_view data, std::uint64_t max_bytes);

// A zlib stream of width x height pixels of `channels` samples; nothing when
// it inflates to fewer bytes or fails. Bytes past the image are not read.
std::optional<Image> inflate_image(std::string_view data, std::uint32_t width, std::uint32_t height,
                                   std::size_t channels);

// The image at a new size, each output sample a triangle-weighted mean of the
// source samples under it (the triangle widened by the reduction).
Image resample_triangle(const Image& image, std::uint32_t width, std::uint32_t height);

// A baseline JPEG of the image at `quality` (1..100); nothing on failure.
// Four samples a pixel are written as CMYK, with Adobe's marker when
// `adobe` (the samples themselves go as they are). `sampling`, one for each
// component, replaces the encoder's own.
std::optional<std::string> encode_jpeg(const Image& image, int quality, bool adobe = false,
                                       const std::vector<JpegSampling>& sampling = {});

}  // namespace kavro::pdf
