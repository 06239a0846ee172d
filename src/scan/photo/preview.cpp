#include "scan/photo/preview.h"

#include <algorithm>

#include "scan/photo/cleanup.h"
#include "scan/photo/photo_file.h"
#include "scan/photo/photos_pdf.h"

namespace kavro::scan {

pdf::Result<std::string> photo_preview(const ipc::Item& item, const std::string& mode) {
  auto loaded = load_photo(item.path);
  if (!loaded) return pdf::fail(loaded.error());
  Image photo = turn_by_degrees(std::move(*loaded), item.rotate);
  const std::uint32_t longer = std::max(photo.width, photo.height);
  if (longer > kPreviewWorkingSide) {
    const double f = static_cast<double>(kPreviewWorkingSide) / longer;
    const auto side = [&](std::uint32_t v) { return std::max(1u, static_cast<std::uint32_t>(v * f)); };
    photo = pdf::resample_triangle(photo, side(photo.width), side(photo.height));
  }
  auto before = encode_photo_jpeg(fit_within(photo, kPreviewBox), 75);
  if (!before) return pdf::fail(before.error());
  const ProcessedPhoto processed = process_photo(photo, item.straighten, mode);
  auto after = encode_photo_jpeg(fit_within(processed.image, kPreviewBox), 75);
  if (!after) return pdf::fail(after.error());

  std::string reply;
  reply.reserve(5 + before->size() + after->size());
  reply += static_cast<char>(processed.found ? 1 : 0);
  const auto length = static_cast<std::uint32_t>(before->size());
  for (int shift = 0; shift < 32; shift += 8) reply += static_cast<char>((length >> shift) & 0xFF);
  reply += *before;
  reply += *after;
  return reply;
}

}  // namespace kavro::scan
