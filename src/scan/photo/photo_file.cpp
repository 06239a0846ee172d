/*
 * Turns a photo's path into an upright RGB image of bounded size, and a processed image into JPEG
 * bytes. load_photo checks the file's type and size, reads it, picks a decoder by the leading
 * bytes and shrinks a large result. A JPEG's segments are walked before it is decoded, because the
 * frame size must pass the pixel limit first and the orientation is applied afterwards. The
 * decoding helpers report failure as an empty optional, which load_photo turns into bad_image.
 */
#include "scan/photo/photo_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "base/io.h"
#include "base/jpeg_markers.h"
#include "pdf/png_reader.h"

namespace kavro::scan {
namespace {

using pdf::EngineError;
using pdf::ErrorCode;

// The caller must have checked that two bytes stand at this position. The unsigned casts keep
// bytes from 0x80 up from turning negative. Bytes 01 12 read big-endian and 12 01 read
// little-endian both give 0x0112.
std::uint32_t read_u16(std::string_view b, std::size_t at, bool big_endian) {
  const auto hi = static_cast<unsigned char>(b[big_endian ? at : at + 1]);
  const auto lo = static_cast<unsigned char>(b[big_endian ? at + 1 : at]);
  return (std::uint32_t{hi} << 8) | lo;
}

std::uint32_t read_u32(std::string_view b, std::size_t at, bool big_endian) {
  const std::uint32_t first = read_u16(b, at, big_endian), second = read_u16(b, at + 2, big_endian);
  return big_endian ? (first << 16) | second : (second << 16) | first;
}

// The orientation tag of a TIFF structure (the APP1 body after "Exif\0\0").
int tiff_orientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  const bool big = tiff.substr(0, 2) == "MM";
  if (!big && tiff.substr(0, 2) != "II") return 1;
  const std::uint32_t ifd = read_u32(tiff, 4, big);
  // At least 8 bytes are present here, so the subtraction cannot wrap; the test leaves room for
  // the two-byte entry count.
  if (ifd > tiff.size() - 2) return 1;
  const std::uint32_t entries = read_u16(tiff, ifd, big);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the count, the tag first and the value 8 bytes in. With the
    // directory at 8, the second entry starts at 22 and its value at 30. A count larger than the
    // data ends the loop at the first entry that does not fit.
    const std::size_t at = ifd + 2 + std::size_t{i} * 12;
    if (at + 12 > tiff.size()) break;
    if (read_u16(tiff, at, big) != 0x0112) continue;
    const std::uint32_t value = read_u16(tiff, at + 8, big);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

struct JpegHeader {
  std::uint32_t width = 0, height = 0;
  int orientation = 1;
};

// Walks the segments up to the start of the scan: the frame size and the
// EXIF orientation. Nothing when no frame header comes first.
std::optional<JpegHeader> read_jpeg_header(std::string_view b) {
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8) {
    return std::nullopt;
  }
  JpegHeader header;
  bool exif_seen = false;
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers carry no length field; reading one would take the following bytes for a size
    // and lose the place.
    if (base::jpeg_marker_stands_alone(marker)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker's: 16 means 14 bytes of body, with
    // the next marker 18 bytes after this one.
    const std::size_t length = read_u16(b, at + 2, true);
    if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
    const std::string_view body = b.substr(at + 4, length - 2);
    // The explicit length of 6 is needed because the literal holds zero bytes, at which a plain
    // conversion would stop.
    if (marker == 0xE1 && !exif_seen && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      exif_seen = true;
      header.orientation = tiff_orientation(body.substr(6));
    }
    // C4, C8 and CC lie inside the range of frame markers but do not start a frame. The walk
    // returns at the first frame, so an orientation stored after it has no effect.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (body.size() < 5) return std::nullopt;
      // Byte 0 is the sample precision, then come height and width: 08 0B B8 0F A0 means 3000 high
      // and 4000 wide.
      header.height = read_u16(body, 1, true);
      header.width = read_u16(body, 3, true);
      return header;
    }
    // Compressed data follows the start of scan and cannot be walked by segment lengths.
    if (marker == 0xDA) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

bool within_pixel_limit(std::uint64_t width, std::uint64_t height) { return width * height <= kMaxPhotoPixels; }

std::optional<Image> decode_png(std::string_view bytes) {
  const std::optional<pdf::RgbaImage> png = pdf::decode_png_rgba(bytes, kMaxPhotoPixels);
  if (!png) return std::nullopt;
  // A photo becomes a sheet of paper: what is transparent shows the paper.
  Image out{png->width, png->height, 3, std::vector<std::uint8_t>(png->pixel_count() * 3)};
  for (std::size_t i = 0, n = png->pixel_count(); i < n; ++i) {
    const std::uint8_t alpha = png->rgba[4 * i + 3];
    for (std::size_t c = 0; c < 3; ++c) out.pixels[3 * i + c] = pdf::over_white(png->rgba[4 * i + c], alpha);
  }
  return out;
}

std::optional<Image> decode_jpeg_photo(std::string_view bytes) {
  const auto header = read_jpeg_header(bytes);
  if (!header || !within_pixel_limit(header->width, header->height)) return std::nullopt;
  auto decoded = pdf::decode_jpeg(bytes, kMaxPhotoPixels * 4, pdf::CmykJpegs::to_rgb);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  Image rgb = std::move(*decoded);
  // Grey is spread over three equal channels, since the later photo steps read three samples a
  // pixel.
  if (rgb.channels == 1) {
    Image wide{rgb.width, rgb.height, 3, std::vector<std::uint8_t>(rgb.pixels.size() * 3)};
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) std::fill_n(&wide.pixels[3 * i], 3, rgb.pixels[i]);
    rgb = std::move(wide);
  }
  if (rgb.channels != 3) return std::nullopt;
  return apply_exif_orientation(std::move(rgb), header->orientation);
}

std::optional<Image> decode_photo(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (bytes.starts_with("\xFF\xD8")) return decode_jpeg_photo(bytes);
  return std::nullopt;
}

}  // namespace

int jpeg_exif_orientation(std::string_view jpeg) {
  const auto header = read_jpeg_header(jpeg);
  return header ? header->orientation : 1;
}

// Where both are needed, the mirror comes before the turn, and the order matters. For 5, mirroring
// and then three quarter turns move pixel (x, y) to (y, x); turning first would give the result of
// 7.
Image apply_exif_orientation(Image image, int orientation) {
  switch (orientation) {
    case 2:
      return mirror(image);
    case 3:
      return turn_clockwise(image, 2);
    case 4:
      return turn_clockwise(mirror(image), 2);
    case 5:
      return turn_clockwise(mirror(image), 3);
    case 6:
      return turn_clockwise(image, 1);
    case 7:
      return turn_clockwise(mirror(image), 1);
    case 8:
      return turn_clockwise(image, 3);
    default:
      return image;
  }
}

pdf::Result<Image> load_photo(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return pdf::fail(ErrorCode::io);
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxPhotoFileBytes) {
    return pdf::fail(EngineError::too_large("image"));
  }
  // The limit is given again because the file can grow between the check above and this read.
  auto bytes = base::read_regular_file(path, {.follow_links = true, .max_bytes = kMaxPhotoFileBytes});
  if (!bytes) {
    if (bytes.error() == base::FileReadError::too_large) return pdf::fail(EngineError::too_large("image"));
    if (bytes.error() == base::FileReadError::memory) return pdf::fail(EngineError::out_of_memory());
    return pdf::fail(ErrorCode::io);
  }
  std::optional<Image> photo;
  try {
    photo = decode_photo(*bytes);
  } catch (const std::bad_alloc&) {
    return pdf::fail(EngineError::out_of_memory());
  }
  if (!photo) return pdf::fail(ErrorCode::bad_image);
  // The encoded bytes are dropped before resampling needs memory for a second image.
  bytes->clear();
  bytes->shrink_to_fit();

  // Photos are shrunk but not enlarged: 4000 x 3000 gives 0.75 and becomes 3000 x 2250, while 2000
  // x 1500 gives 1.5 and is returned as it is.
  float f = static_cast<float>(kMaxPhotoSide) / static_cast<float>(std::max(photo->width, photo->height));
  if (f >= 1.0f) return std::move(*photo);
  const auto width = static_cast<std::uint32_t>(static_cast<float>(photo->width) * f);
  const auto height = static_cast<std::uint32_t>(static_cast<float>(photo->height) * f);
  // A photo more than 3000 times longer than wide keeps one pixel across.
  return pdf::resample_triangle(*photo, std::max(width, 1u), std::max(height, 1u));
}

pdf::Result<std::string> encode_photo_jpeg(const Image& image, int quality) {
  auto jpeg = pdf::encode_jpeg(image, std::clamp(quality, 1, 100));
  if (!jpeg) return pdf::fail(ErrorCode::bad_image);
  return std::move(*jpeg);
}

}  // namespace kavro::scan
