#include "pdf/annot/picture.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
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
    const std::uint8_t alpha = rgba[4 * i + 3];
    // Wherever the mask is ignored, what is fully transparent shows white
    // paper rather than the black it is often stored as.
    if (alpha == 0) {
      std::memset(&out.rgb[3 * i], 255, 3);
    } else {
      std::memcpy(&out.rgb[3 * i], &rgba[4 * i], 3);
    }
    out.alpha[i] = static_cast<char>(alpha);
    transparent = transparent || alpha != 255;
  }
  if (!transparent) out.alpha.clear();
  return out;
}

// ---- JPEG ----------------------------------------------------------------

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
  const bool four_channels = has_cmyk_channels(reader.cinfo);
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

// ---- GIF -----------------------------------------------------------------

struct GifSource {
  std::string_view bytes;
  std::size_t pos = 0;
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(wanted, 0)), source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, count);
  source->pos += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Reads up to the first frame's descriptor; the transparent palette index of
// the graphic control block before it, or -1. False on damaged or truncated
// data, or a file without a frame.
bool read_to_first_frame(GifFileType* gif, int& transparent) {
  transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
    if (record != EXTENSION_RECORD_TYPE) return false;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    // The block starts with its length: flags, delay (2 bytes), index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

// The first frame on its canvas. Animation, disposal and later frames play
// no part: a document shows a GIF as its first picture.
std::optional<Picture> decode_gif(std::string_view bytes, std::uint64_t limit) {
  GifSource source{bytes};
  int error = 0;
  const GifHandle gif(DGifOpen(&source, read_gif_bytes, &error));
  int transparent = -1;
  if (!gif || !read_to_first_frame(gif.get(), transparent)) return std::nullopt;
  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) return std::nullopt;
  // A canvas smaller than the frame grows to hold it.
  const std::uint64_t canvas_width =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                              static_cast<std::uint64_t>(frame.Left) + static_cast<std::uint64_t>(frame.Width));
  const std::uint64_t canvas_height =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SHeight, 0)),
                              static_cast<std::uint64_t>(frame.Top) + static_cast<std::uint64_t>(frame.Height));
  if (!within_limit(canvas_width, canvas_height, limit)) return std::nullopt;
  const ColorMapObject* palette = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (palette == nullptr || palette->Colors == nullptr) return std::nullopt;

  Picture out;
  out.width = static_cast<std::uint32_t>(canvas_width);
  out.height = static_cast<std::uint32_t>(canvas_height);
  const std::size_t pixels = std::size_t{out.width} * out.height;
  out.rgb.assign(pixels * 3, '\0');
  out.alpha.assign(pixels, '\0');  // what the frame leaves uncovered stays transparent
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // Interlaced rows come in four passes: every 8th from 0, every 8th from 4,
  // every 4th from 2, every 2nd from 1.
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0;
    const int step = frame.Interlace ? kStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return std::nullopt;
      const std::size_t base = (static_cast<std::size_t>(frame.Top) + static_cast<std::size_t>(row)) * out.width +
                               static_cast<std::size_t>(frame.Left);
      for (std::size_t x = 0; x < line.size(); ++x) {
        const int index = line[x];
        if (index == transparent) continue;
        const std::size_t at = base + x;
        if (index < palette->ColorCount) {
          const GifColorType& colour = palette->Colors[index];
          out.rgb[3 * at] = static_cast<char>(colour.Red);
          out.rgb[3 * at + 1] = static_cast<char>(colour.Green);
          out.rgb[3 * at + 2] = static_cast<char>(colour.Blue);
        }
        out.alpha[at] = static_cast<char>(255);
      }
    }
  }
  if (std::all_of(out.alpha.begin(), out.alpha.end(), [](char a) { return a == static_cast<char>(255); })) {
    out.alpha.clear();
  }
  return out;
}

}  // namespace

std::optional<PictureSize> picture_size(std::string_view bytes) {
  constexpr std::size_t kPngHeaderEnd = 24;  // signature, IHDR's length and type, width, height
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
    if (bytes.size() < kPngHeaderEnd || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const auto be32 = [&](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = at; i < at + 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
      return value;
    };
    return PictureSize{be32(16), be32(20)};
  }
  if (starts_with(bytes, "\xFF\xD8\xFF")) {
    JpegReader reader;
    if (!read_jpeg_header(reader, bytes, kMaxPicturePixels)) return std::nullopt;
    return PictureSize{reader.cinfo.image_width, reader.cinfo.image_height};
  }
  return std::nullopt;
}

std::optional<Picture> decode_picture(std::string_view bytes) { return decode_picture(bytes, kMaxPicturePixels); }

std::optional<Picture> decode_picture(std::string_view bytes, std::uint64_t max_pixels, PictureFormats formats) {
  try {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes, max_pixels);
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, max_pixels);
    if (formats == PictureFormats::png_jpeg_gif && (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))) {
      return decode_gif(bytes, max_pixels);
    }
  } catch (const std::bad_alloc&) {
    // A picture within the limits that still does not fit is refused like a
    // damaged one.
  }
  return std::nullopt;
}

}  // namespace kavro::pdf
