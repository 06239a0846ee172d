// Reading one photo file into a bounded RGB working image, upright as the
// camera meant it, and encoding processed images as JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/result.h"
#include "scan/photo/image_ops.h"

namespace kavro::scan {

inline constexpr std::uint64_t kMaxPhotoFileBytes = 41'943'040;  // 40 MiB on disk
inline constexpr std::uint64_t kMaxPhotoPixels = 60'000'000;     // decoded width x height
inline constexpr std::uint32_t kMaxPhotoSide = 3000;             // longer side after loading

// The EXIF orientation (1..8) of a JPEG's first APP1 segment; 1 when it has
// none or the segment cannot be read.
int jpeg_exif_orientation(std::string_view jpeg);

// The image turned and mirrored as EXIF orientation `orientation` asks, so
// that it shows upright; other values leave it alone.
Image apply_exif_orientation(Image image, int orientation);

// An RGB image whose longer side is at most 3000 pixels, EXIF orientation
// applied. io when the file cannot be read, too_large "image" for what is not
// a regular file or passes 40 MiB, bad_image for anything the decoder refuses
// or an image of more than 60,000,000 pixels.
pdf::Result<Image> load_photo(const std::string& path);

// A baseline JPEG of a grey or RGB image; bad_image when encoding fails.
pdf::Result<std::string> encode_photo_jpeg(const Image& image, int quality);

}  // namespace kavro::scan
