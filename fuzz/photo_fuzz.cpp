// Feeds arbitrary files to the readers of photos: the walk through a JPEG's
// segments to its EXIF orientation, the loading of a photo (decoded, turned
// upright, made small enough), and the privacy report's reading and
// stripping of camera data. Besides the sanitizers, three properties are
// checked: the orientation is one of EXIF's eight, a loaded photo is within
// its bounds, and a stripped JPEG has nothing left to strip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "memory_file.h"
#include "pdf/privacy/internal.h"
#include "scan/photo/photo_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro;
  static fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const int orientation = scan::jpeg_exif_orientation(bytes);
  if (orientation < 1 || orientation > 8) std::abort();

  ipc::Report report;
  std::vector<std::string> cameras;
  pdf::read_jpeg_metadata(bytes, report, cameras);
  if (const auto stripped = pdf::strip_jpeg_metadata(bytes); stripped && pdf::strip_jpeg_metadata(*stripped)) {
    std::abort();
  }

  file.assign(bytes);
  if (const auto photo = scan::load_photo(file.path())) {
    if (std::max(photo->width, photo->height) > scan::kMaxPhotoSide || photo->width == 0 || photo->height == 0) {
      std::abort();
    }
  }
  return 0;
}
