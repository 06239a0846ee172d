// Feeds arbitrary files to the readers of pictures: the size a PNG or JPEG
// header states, and the decoding of a PNG, JPEG or a GIF's first frame.
// Besides the sanitizers, two properties are checked: a decoded picture's
// planes hold its pixels, and it has the size its header states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/annot/picture.h"

namespace {

// Well below the editor's limit, so that runs stay fast; the limit itself
// is a multiplication the decoders share.
constexpr std::uint64_t kMostPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::pdf;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto stated = picture_size(bytes);
  const auto picture = decode_picture(bytes, kMostPixels, PictureFormats::png_jpeg_gif);
  if (!picture) return 0;
  const std::uint64_t pixels = std::uint64_t{picture->width} * picture->height;
  if (pixels == 0 || pixels > kMostPixels || picture->rgb.size() != 3 * pixels ||
      (!picture->alpha.empty() && picture->alpha.size() != pixels)) {
    std::abort();
  }
  if (stated && (stated->width != picture->width || stated->height != picture->height)) std::abort();
  return 0;
}
