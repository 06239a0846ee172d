// A new PDF with one A4 page per photo, each photo straightened and cleaned
// up, fitted and centred; optionally given a recognised text layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"
#include "scan/ocr/engine.h"
#include "scan/photo/image_ops.h"

namespace kavro::scan {

inline constexpr std::size_t kMaxPhotosPerDocument = 100;

struct PhotosJob {
  std::vector<ipc::Item> items;
  std::string mode;           // "gray" for grey pages
  OcrContext* ocr = nullptr;  // the engine's, when a text layer is asked for
};

// Where one photo of w x h pixels lands: the page size (landscape when wider
// than high) and the drawn box, fitted and centred.
struct PhotoPlacement {
  float page_width = 0, page_height = 0;
  float width = 0, height = 0, x = 0, y = 0;
};
// Recognises every page of the finished file at `path` and puts the file
// with its invisible text layer in its place.
pdf::Status add_recognised_text(const std::string& path, OcrContext& ocr);

PhotoPlacement place_photo(std::uint32_t width, std::uint32_t height);

// The photo turned clockwise by `degrees` modulo 360 when that is 90, 180
// or 270; unturned otherwise.
Image turn_by_degrees(Image photo, std::uint32_t degrees);

// Writes `dest` through a verified temporary file whose page count must be
// `expected_pages`. too_large "photos" for no item or more than 100; every
// photo's load, clean-up and encoding error ends the whole request, and dest
// is then left as it was. Asked for a text layer, it fails with the
// recognition's error when the models cannot be loaded: a document meant to be
// searchable is never written without its text.
pdf::Status build_photos_pdf(const std::string& dest, std::uint16_t expected_pages, const PhotosJob& job);

}  // namespace kavro::scan
