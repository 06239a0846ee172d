// Picture files for the image-stamp tests, encoded in memory: PNG through
// libpng's simplified writer, JPEG through libjpeg.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_writer.h"

namespace kavro::test {

// Pixels in `format` (PNG_FORMAT_RGBA, PNG_FORMAT_GRAY...), rows top down.
inline std::string png_of(std::uint32_t width, std::uint32_t height, const std::vector<unsigned char>& pixels,
                          std::uint32_t format = PNG_FORMAT_RGBA) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Pixels of `components` channels (3 RGB, 4 CMYK, which libjpeg marks as
// Adobe's) as a JPEG.
inline std::string jpeg_of(int width, int height, const std::vector<unsigned char>& pixels, int components) {
  const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  return write_jpeg_with(
      width, height, components, [&](int y) { return pixels.data() + static_cast<std::size_t>(y) * row_bytes; },
      [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 100, TRUE); }, no_jpeg_step);
}

// Where a JPEG's baseline frame header (SOF0) begins, to patch its size.
inline std::size_t frame_header(const std::string& jpeg) { return jpeg.find("\xFF\xC0"); }

// The frame header's height and width set, so the header announces another size.
inline std::string with_size(std::string jpeg, int width, int height) {
  const std::size_t sof = frame_header(jpeg);
  jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

}  // namespace kavro::test
