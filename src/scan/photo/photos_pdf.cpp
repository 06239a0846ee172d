/*
 * Builds a PDF with one photo a page and, if asked, a layer of recognised text. build_photos_pdf
 * loads, turns, cleans and encodes the photos in order and hands each JPEG to PhotosWriter, which
 * gathers the document in one string and notes where its objects start. That string goes to the
 * temporary path supplied by pdf::write_verified. The text step then opens this file by its path
 * and replaces it with a layered copy, so it must come after the write. The first failure ends the
 * job and is returned.
 */
#include "scan/photo/photos_pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/io.h"
#include "base/paper.h"
#include "base/unique_fd.h"
#include "pdf/document.h"
#include "pdf/scan/ocr_layer.h"
#include "pdf/write.h"
#include "scan/ocr/recognise.h"
#include "scan/photo/cleanup.h"
#include "scan/photo/photo_file.h"

namespace kavro::scan {
namespace {

using pdf::EngineError;

constexpr float kA4Short = base::kA4Width2, kA4Long = base::kA4Height2;

std::string fixed2(float value) {
  // A value that rounds to zero is written as 0.00, never -0.00.
  if (std::abs(value) < 0.005f) value = 0.0f;
  char buffer[64];
  // std::to_chars ignores the locale, so the decimal mark is a point, as PDF syntax requires.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
  return {buffer, end};
}

// The document in object order: 1 the page tree, three objects per photo
// (image, content, page), the catalog last; a classic cross-reference table.
class PhotosWriter {
 public:
  PhotosWriter() {
    out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // An object's number is its place in this list plus one. The placeholder reserves number 1, so
    // pages can name their parent before the page tree is written.
    offsets_.push_back(0);  // object 1, the page tree, comes last
  }

  // The image must be the one the JPEG was encoded from, because its size and channel count are
  // written into the dictionary that describes the JPEG data.
  void add_page(const std::string& jpeg, const Image& image, const PhotoPlacement& at) {
    const std::size_t image_id = begin_object();
    out_ += "<</Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
            std::to_string(image.height) + " /ColorSpace " + (image.channels == 1 ? "/DeviceGray" : "/DeviceRGB") +
            " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + ">>\nstream\n";
    out_ += jpeg;
    out_ += "\nendstream\nendobj\n";

    // PDF draws an image into a unit square, so the matrix scales it to the placed width and
    // height in points and shifts it to its lower left corner.
    const std::string content = "q " + fixed2(at.width) + " 0 0 " + fixed2(at.height) + " " + fixed2(at.x) + " " +
                                fixed2(at.y) + " cm /Im0 Do Q";
    const std::size_t content_id = begin_object();
    out_ += "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream\nendobj\n";

    const std::size_t page_id = begin_object();
    out_ += "<</Type /Page /Parent 1 0 R /MediaBox [0 0 " + fixed2(at.page_width) + " " + fixed2(at.page_height) +
            "] /Contents " + ref(content_id) + " /Resources <</XObject <</Im0 " + ref(image_id) + ">>>>>>\nendobj\n";
    kids_ += (kids_.empty() ? "" : " ") + ref(page_id);
    ++pages_;
  }

  // To be called once, after the last page: the page tree needs the final list and count, and the
  // text is moved out of the writer.
  std::string finish() {
    offsets_[0] = out_.size();
    out_ += "1 0 obj\n<</Type /Pages /Kids [" + kids_ + "] /Count " + std::to_string(pages_) + ">>\nendobj\n";
    const std::size_t catalog = begin_object();
    out_ += "<</Type /Catalog /Pages 1 0 R>>\nendobj\n";
    const std::size_t xref = out_.size();
    // The count includes entry 0, the head of the free list. Two photos make objects 1 to 8 (page
    // tree, six for the photos, catalog), so the table says 0 9.
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets_) {
      std::string digits = std::to_string(offset);
      // A table entry must be exactly 20 bytes, so that readers can jump to it by number; offset
      // 17 is written as 0000000017, and the space before the newline is part of the length.
      out_ += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out_ += "trailer\n<</Size " + std::to_string(offsets_.size() + 1) + " /Root " + ref(catalog) + ">>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

 private:
  static std::string ref(std::size_t id) { return std::to_string(id) + " 0 R"; }

  std::size_t begin_object() {
    // The offset is taken before the object's first byte is added. The first call returns 2, as 1
    // is reserved.
    offsets_.push_back(out_.size());
    const std::size_t id = offsets_.size();
    out_ += std::to_string(id) + " 0 obj\n";
    return id;
  }

  std::string out_;
  std::vector<std::size_t> offsets_;  // of objects 1, 2, ...
  std::string kids_;
  std::size_t pages_ = 0;
};

pdf::Status write_file(const std::string& path, std::string_view bytes) {
  const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return pdf::fail(EngineError::io_failure(errno));
  if (auto written = base::write_all(fd.get(), bytes); !written)
    return pdf::fail(EngineError::io_failure(written.error()));
  if (!base::sync_fd(fd.get())) return pdf::fail(EngineError::io_failure(errno));
  return {};
}

}  // namespace

pdf::Status add_recognised_text(const std::string& path, OcrContext& ocr) {
  auto engine = ensure_ocr_engine(ocr);
  if (!engine) return pdf::fail(engine.error());
  std::vector<pdf::OcrPage> pages;
  {
    // The inner block closes the document before its file is read again for the layer and then
    // replaced; the recognised pages are moved out of it.
    auto doc = pdf::open_with_pdfium(path, std::nullopt);
    if (!doc) return pdf::fail(doc.error());
    std::vector<std::uint16_t> all(static_cast<std::size_t>(pdf::page_count(*doc)));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
    auto recognised = ocr_pages(*doc, **engine, all, true);
    if (!recognised) return pdf::fail(recognised.error());
    pages = std::move(*recognised);
  }
  const std::string layered = pdf::temp_sibling_path(path, "ocr");
  pdf::Status written = pdf::add_ocr_text_layer(path, layered, pages);
  // The rename swaps the layered copy in as one step, so the path never holds a half-written
  // layer. On failure the copy is removed and the file without text stays.
  if (written && ::rename(layered.c_str(), path.c_str()) != 0) written = pdf::fail(EngineError::io_failure(errno));
  if (!written) ::unlink(layered.c_str());
  return written;
}

PhotoPlacement place_photo(std::uint32_t width, std::uint32_t height) {
  PhotoPlacement at;
  // A square photo goes on an upright page, since the comparison is strict.
  const bool landscape = width > height;
  at.page_width = landscape ? kA4Long : kA4Short;
  at.page_height = landscape ? kA4Short : kA4Long;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The smaller ratio makes both sides fit. A 3000 x 2000 photo has a ratio of 1.5 against about
  // 1.41 for the A4 page on its side, so the width decides and equal margins remain above and
  // below. Both sides must be above zero, being divisors.
  const float s = std::min(at.page_width / w, at.page_height / h);
  at.width = w * s;
  at.height = h * s;
  at.x = (at.page_width - at.width) * 0.5f;
  at.y = (at.page_height - at.height) * 0.5f;
  return at;
}

Image turn_by_degrees(Image photo, std::uint32_t degrees) {
  // Whole circles drop out: 450 becomes 90, one quarter turn. Angles that are not a multiple of
  // 90, such as 100, leave the photo as it is.
  const std::uint32_t turn = degrees % 360;
  if (turn == 0 || turn % 90 != 0) return photo;
  return turn_clockwise(photo, turn / 90);
}

pdf::Status build_photos_pdf(const std::string& dest, std::uint16_t expected_pages, const PhotosJob& job) {
  // An empty list is refused with the same error as one that is too long.
  if (job.items.empty() || job.items.size() > kMaxPhotosPerDocument) return pdf::fail(EngineError::too_large("photos"));
  return pdf::write_verified(dest, expected_pages, [&](const std::string& tmp) -> pdf::Status {
    PhotosWriter writer;
    // One photo at a time: only its JPEG stays once the next is read.
    for (const ipc::Item& item : job.items) {
      auto photo = load_photo(item.path);
      if (!photo) return pdf::fail(photo.error());
      // The turn comes first, so straightening sees the photo the way round the user chose, and
      // the page's orientation follows from the result.
      const ProcessedPhoto page =
          process_photo(turn_by_degrees(std::move(*photo), item.rotate), item.straighten, job.mode);
      auto jpeg = encode_photo_jpeg(page.image, page.image.channels == 1 ? 80 : 85);
      if (!jpeg) return pdf::fail(jpeg.error());
      writer.add_page(*jpeg, page.image, place_photo(page.image.width, page.image.height));
    }
    if (auto written = write_file(tmp, writer.finish()); !written) return written;
    if (job.ocr != nullptr) return add_recognised_text(tmp, *job.ocr);
    return {};
  });
}

}  // namespace kavro::scan
