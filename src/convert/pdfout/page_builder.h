// The PDF of one conversion, built page by page: a shared font dictionary
// with the twelve standard fonts (F1..F12) and the registered fonts the pages
// used, image XObjects (JPEG passed through where it can be), and pages
// handed over finished. Finishing embeds the font subsets and writes the file.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/subset.h"
#include "ipc/error.h"

namespace kavro::convert {

inline constexpr std::size_t kMaxOutputPages = 5000;
inline constexpr const char* kLabelPages = "pages";
// Image files given to a conversion, and pictures inside office documents.
inline constexpr std::uint64_t kImageFilePixels = 40'000'000;
inline constexpr std::uint64_t kEmbeddedPicturePixels = 16'000'000;

using Status = std::expected<void, ipc::EngineError>;

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;                // RGB, 3 bytes per pixel, rows top down; empty with JPEG data
  std::optional<std::string> alpha;  // 1 byte per pixel; absent when all opaque
  std::optional<std::string> jpeg;   // the file unchanged, embedded as DCT data
  std::uint8_t components = 3;       // of the JPEG data: 1, 3 or 4 (CMYK)
  bool inverted_cmyk = false;        // CMYK data as Adobe writes it, 0 for full ink
};

// A resource name ("Im1", ...) and the object it names.
struct XObjectRef {
  std::string name;
  std::uint32_t object = 0;
  friend bool operator==(const XObjectRef&, const XObjectRef&) = default;
};

struct PageContent {
  std::string content;
  std::vector<XObjectRef> xobjects;
  float width = 0;  // points
  float height = 0;
};

class PdfOutput {
 public:
  PdfOutput();
  ~PdfOutput();
  PdfOutput(const PdfOutput&) = delete;
  PdfOutput& operator=(const PdfOutput&) = delete;

  // The glyphs text emission recorded; content streams carry their first-use
  // ids, turned into subset codes when the output is finished.
  fonts::FontSubsets& font_subsets();
  std::size_t page_count() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// None when not PNG or JPEG, empty, above `cap` or above the thread's pixel
// budget (which a success is charged); EXIF orientation applied, and what is
// transparent laid over white (the picture is a page of its own).
std::optional<DecodedImage> decode_image(std::string_view bytes, std::uint64_t cap);
// A picture inside an office document: PNG, JPEG or GIF (its first frame),
// decoded as above under the cap of embedded pictures, its transparency kept
// as a soft mask.
std::optional<DecodedImage> decode_document_picture(std::string_view bytes);
XObjectRef add_image_xobject(PdfOutput& output, const DecodedImage& image);
// too_large "pages" past 5000 pages.
Status add_page(PdfOutput& output, PageContent page);
// A blank 595 × 842 page when none was added; embeds the used fonts; writes
// `path` (io on failure).
Status finish_output(PdfOutput& output, const std::string& path);

}  // namespace kavro::convert
