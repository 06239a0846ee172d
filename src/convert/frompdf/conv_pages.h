// The page model that the PDF-to-office writers read: every page's text
// blocks (with the background sampled behind each), its pictures as JPEGs,
// and for presentations a picture of the whole page without its text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;
struct PageBox;
struct DrawnPage;

// Points on the displayed page, origin top-left, y downward.
struct ConvImage {
  std::string jpeg;
  float x = 0, y = 0, w = 0, h = 0;
};

struct ConvPage {
  std::vector<ipc::Block> blocks;         // read_text_blocks' order; `background` may be sampled
  std::vector<ConvImage> images;          // "docx" only
  std::optional<std::string> background;  // "pptx" only: the page without its text, as a JPEG
  float width = 0, height = 0;            // the displayed page, in points
};

// A presentation carries a full-page picture per slide.
inline constexpr int kMaxPresentationPages = 300;
inline constexpr std::int32_t kSlidePictureWidth = 1600;
inline constexpr int kConvJpegQuality = 85;
inline constexpr float kMinPicturePoints = 4;
inline constexpr std::uint64_t kMaxPicturePixels = 16'000'000;
inline constexpr std::size_t kMaxPicturesPerPage = 50;
inline constexpr std::uint64_t kMaxPictureBytesPerPage = 62'914'560;       // 60 MiB
inline constexpr std::uint64_t kMaxPictureBytesPerDocument = 314'572'800;  // 300 MiB

// One ConvPage per page, in order; nothing partial on error. `second` is
// another opening of the same file, used for renderings that remove text.
Result<std::vector<ConvPage>> build_conv_pages(const PdfiumDocument& doc, std::string_view kind,
                                               const PdfiumDocument* second);

// RGB pixels of a page drawn `width_px` wide after its text objects were
// taken out of `doc`'s in-memory page (never saved).
struct RgbPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // 3 bytes a pixel, rows top first, no padding
};
Result<RgbPicture> render_page_at_width(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width_px);

// A drawing's pixels as RGB, and as a JPEG of the conversion's quality.
RgbPicture rgb_picture(const DrawnPage& drawn);
Result<std::string> encode_picture(const RgbPicture& picture);

// A PDF-space point on the displayed page (origin top-left, y down).
std::array<float, 2> to_displayed(const PageBox& box, float px, float py);

// The background colour (0xRRGGBB) that the pixels just around a block agree
// on, or none (too few samples inside the picture, no clear majority, near
// white). `scale` is pixels per point.
std::optional<std::uint32_t> sample_background(const RgbPicture& picture, float scale, const ipc::Block& block);

}  // namespace kavro::pdf
