// Image compression: a document made smaller by re-encoding its gray and RGB
// images as JPEG (at a reduced resolution from level 2 on) and, from level 2
// on, written in the compact form with object streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

struct CompressSizes {
  std::uint64_t before = 0, after = 0;
};

// Writes the smaller document to `dest` through a verified temporary and
// returns the byte sizes of `source` and of the result.
Result<CompressSizes> run_compress(const std::string& dest, const std::string& source, std::uint8_t level);

struct Image;

// A FlateDecode image of 8-bit DeviceGray or DeviceRGB samples, within the
// pixel limit; nothing otherwise.
std::optional<Image> decode_flate_image(QPDFObjectHandle image);

// The size an image of width x height gets under a longest side of
// `longest` pixels (0: unlimited); the same size when it already fits.
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest);

}  // namespace kavro::pdf
