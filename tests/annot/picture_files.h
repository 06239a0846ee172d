// Picture files for the picture tests, encoded in memory: PNG through
// libpng's simplified writer, JPEG through libjpeg, GIF through giflib's
// encoder.
#pragma once

#include <gif_lib.h>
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

// Palette indexes, rows top down, as a GIF89a with one frame filling the
// canvas. `transparent` (-1: none) goes into a graphic control block; an
// interlaced frame is written in the four passes' row order.
inline std::string gif_of(int width, int height, const std::vector<unsigned char>& indexes,
                          const std::vector<GifColorType>& palette, int transparent = -1, bool interlace = false) {
  std::string out;
  const auto write = [](GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(length));
    return length;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write, &error);
  if (gif == nullptr) return {};
  int colours = 2;
  while (colours < static_cast<int>(palette.size())) colours *= 2;
  std::vector<GifColorType> padded = palette;
  padded.resize(static_cast<std::size_t>(colours));
  ColorMapObject* map = GifMakeMapObject(colours, padded.data());
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  if (ok && transparent >= 0) {
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr) == GIF_OK;
  std::vector<int> rows;
  if (interlace) {
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
      for (int row = start; row < height; row += step) rows.push_back(row);
    }
  } else {
    for (int row = 0; row < height; ++row) rows.push_back(row);
  }
  for (const int row : rows) {
    auto* line = const_cast<GifPixelType*>(indexes.data() + static_cast<std::size_t>(row * width));
    ok = ok && EGifPutLine(gif, line, width) == GIF_OK;
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok ? out : std::string();
}

}  // namespace kavro::test
