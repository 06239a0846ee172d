// The before/after preview of one photo: a flag byte (a sheet was found),
// the length of the first JPEG as unsigned 32-bit little-endian, the first
// JPEG (the photo turned), then the second (straightened and cleaned up).
#pragma once

#include <string>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::scan {

inline constexpr std::uint32_t kPreviewWorkingSide = 1200;  // the photo is worked on at most this large
inline constexpr std::uint32_t kPreviewBox = 360;           // each preview fits this square

// load_photo's error, or bad_image when a preview cannot be encoded.
pdf::Result<std::string> photo_preview(const ipc::Item& item, const std::string& mode);

}  // namespace kavro::scan
