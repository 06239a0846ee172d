#include "pdf/annot/picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "pdf/jpeg_reader.h"
#include "pdf/png_reader.h"

namespace kavro::pdf {
namespace {

bool starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

bool within_limit(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return width > 0 && height > 0 && width * height <= limit;
}

// ---- PNG -----------------------------------------------------------------

std::optional<Picture> decode_png(std::string_view bytes, std::uint64_t limit) {
  const std::optional<RgbaImage> png = decode_png_rgba(bytes, limit);
  if (!png) return std::nullopt;
  Picture out;
  out.width = png->width;
  out.height = png->height;
  const std::size_t pixels = png->pixel_count();
  const std::uint8_t* rgba = png->rgba.get();
  out.rgb.resize(pixels * 3);
  out.alpha.resize(pixels);
  bool transparent = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(&out.rgb[3 * i], &rgba[4 * i], 3);
    out.alpha[i] = static_cast<char>(rgba[4 * i + 3]);
    transparent = transparent || rgba[4 * i + 3] != 255;
  }
  if (!transparent) out.alpha.clear();
  return out;
}

// ---- JPEG ----------------------------------------------------------------

// Adobe writes CMYK inverted (0 = full ink); others write it plainly.
void cmyk_to_rgb(const unsigned char* cmyk, unsigned char* rgb, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned k = cmyk[4 * i + 3];
    if (!inverted) k = 255 - k;
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned v = cmyk[4 * i + c];
      if (!inverted) v = 255 - v;
      rgb[3 * i + c] = static_cast<unsigned char>((v * k + 127) / 255);
    }
  }
}

// The frames that set the jump hold nothing with a destructor: libjpeg's
// errors land back in them.
bool read_jpeg_header(JpegReader& reader, std::string_view bytes, std::uint64_t limit) {
  if (setjmp(reader.errors.jump) != 0) return false;
  reader.open(bytes, 8 * limit + 16 * 1024 * 1024);
  return jpeg_read_header(&reader.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The pixels into `target`, sized by the caller from the header.
bool read_jpeg_rows(JpegReader& reader, bool four_channels, unsigned char* target) {
  jpeg_decompress_struct& cinfo = reader.cinfo;
  if (setjmp(reader.errors.jump) != 0) return false;
  cinfo.out_color_space = four_channels ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
      cinfo.output_components != (four_channels ? 4 : 3)) {
    return false;
  }
  const std::size_t row = std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW line = target + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

std::optional<Picture> decode_jpeg(std::string_view bytes, std::uint64_t limit) {
  JpegReader reader;
  if (!read_jpeg_header(reader, bytes, limit)) return std::nullopt;
  Picture out;
  out.width = reader.cinfo.image_width;
  out.height = reader.cinfo.image_height;
  if (!within_limit(out.width, out.height, limit)) return std::nullopt;
  const bool four_channels = reader.cinfo.jpeg_color_space == JCS_CMYK || reader.cinfo.jpeg_color_space == JCS_YCCK;
  const std::size_t pixels = std::size_t{out.width} * out.height;
  std::vector<unsigned char> cmyk;
  out.rgb.resize(pixels * 3);
  if (four_channels) cmyk.resize(pixels * 4);
  unsigned char* target = four_channels ? cmyk.data() : reinterpret_cast<unsigned char*>(out.rgb.data());
  if (!read_jpeg_rows(reader, four_channels, target)) return std::nullopt;
  if (four_channels) {
    cmyk_to_rgb(cmyk.data(), reinterpret_cast<unsigned char*>(out.rgb.data()), pixels,
                reader.cinfo.saw_Adobe_marker != 0);
  }
  return out;
}

}  // namespace

std::optional<Picture> decode_picture(std::string_view bytes) { return decode_picture(bytes, kMaxPicturePixels); }

std::optional<Picture> decode_picture(std::string_view bytes, std::uint64_t max_pixels) {
  try {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes, max_pixels);
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, max_pixels);
  } catch (const std::bad_alloc&) {
    // A picture within the limits that still does not fit is refused like a
    // damaged one.
  }
  return std::nullopt;
}

}  // namespace kavro::pdf
