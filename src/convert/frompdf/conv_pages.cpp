/*
 * Turns a PDF into the list of page models that the office writers lay out. build_conv_pages
 * drives the work: page by page it reads the size and text blocks, then adds pictures for Word, a
 * full-page JPEG for slides, or a background colour per block. Those renderings come from a second
 * document, whose pages are matched to the first's by index and drawn with their text hidden.
 * Block and picture positions share one coordinate system, points from the top left of the page as
 * displayed, so they can be compared directly.
 */
#include "convert/frompdf/conv_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "convert/frompdf/notation.h"
#include "pdf/blocks.h"
#include "pdf/compress/image_codec.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/page_attrs.h"
#include "pdf/pdfium.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

constexpr std::int32_t kMinSamplingWidth = 200;
constexpr std::int32_t kMaxSamplingWidth = 1400;

// Nearest integer, halves away from zero; NaN counts as 0.
std::int64_t nearest(float value) {
  if (std::isnan(value)) return 0;
  const float r = std::round(value);
  // Casting a float outside the 64-bit range is undefined, so values close to 2^63 and beyond,
  // infinities included, are saturated before the cast.
  if (r >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

float min_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The index of the next text object from `index` on; none past the last object.
std::optional<int> next_text_object(const PdfiumCall& api, FPDF_PAGE page, int index) {
  // Objects are counted again on every call, so a caller resumes with the last index plus one and
  // needs no other state.
  const int count = api->FPDFPage_CountObjects(page);
  for (; index < count; ++index) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, index);
    if (object != nullptr && api->FPDFPageObj_GetType(object) == kPageObjectText) return index;
  }
  return std::nullopt;
}

// The image's own pixels as RGB, or none for a format we do not read.
std::optional<Image> bitmap_pixels(const PdfiumCall& api, FPDF_BITMAP bitmap) {
  const int width = api->FPDFBitmap_GetWidth(bitmap);
  const int height = api->FPDFBitmap_GetHeight(bitmap);
  const int stride = api->FPDFBitmap_GetStride(bitmap);
  const int format = api->FPDFBitmap_GetFormat(bitmap);
  const auto* buffer = static_cast<const std::uint8_t*>(api->FPDFBitmap_GetBuffer(bitmap));
  int bytes_per_pixel = 0;
  if (format == kBitmapGray) bytes_per_pixel = 1;
  if (format == kBitmapBgr) bytes_per_pixel = 3;
  if (format == kBitmapBgrx || format == kBitmapBgra) bytes_per_pixel = 4;
  // The stride may be larger than the row's pixels, for padding, but a smaller one would make the
  // copy below read past a row, so it is refused along with empty sizes and unknown formats.
  if (bytes_per_pixel == 0 || buffer == nullptr || width <= 0 || height <= 0 || stride < width * bytes_per_pixel) {
    return std::nullopt;
  }
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  // The product is taken in 64 bits and checked before the buffer is allocated, so a huge picture
  // costs no memory here.
  if (w * h > kMaxPicturePixels) return std::nullopt;
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(w * h * 3));
  std::uint8_t* out = image.pixels.data();
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* in = buffer + static_cast<std::ptrdiff_t>(row) * stride;
    for (int col = 0; col < width; ++col, in += bytes_per_pixel) {
      // Gray is repeated into the three channels. Colour pixels are stored blue first, so their
      // bytes are taken in reverse, and a fourth byte (alpha or filler) is dropped.
      if (bytes_per_pixel == 1) {
        *out++ = in[0];
        *out++ = in[0];
        *out++ = in[0];
      } else {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
      }
    }
  }
  return image;
}

// The point lies within the picture's box on the displayed page.
bool holds(const ConvImage& image, float x, float y) {
  return x >= image.x && x <= image.x + image.w && y >= image.y && y <= image.y + image.h;
}

// The page's own pictures (not those inside form objects), within the page's
// and the document's budgets. A picture under recognised text is the scan
// that text was read from: the text stands for it, so it is left out.
std::vector<ConvImage> page_pictures(const PdfiumDocument& doc, std::uint16_t index,
                                     const std::vector<ipc::Block>& recognised) {
  // Failures here are not errors: a page that does not load gives no pictures, and a picture that
  // cannot be placed, read or encoded is skipped while the others are kept.
  std::vector<ConvImage> images;
  auto page = load_page(doc, index);
  if (!page) return images;
  const PageBox box = page_box(page->get());
  std::uint64_t bytes = 0;
  auto api = pdfium();
  const int count = api->FPDFPage_CountObjects(page->get());
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page->get(), i);
    if (object == nullptr || api->FPDFPageObj_GetType(object) != kPageObjectImage) continue;
    FsQuadPointsF quad{};
    if (!api->FPDFPageObj_GetRotatedBounds(object, &quad)) continue;
    // A rotated or skewed picture is placed by the upright box around its four corners.
    const float l = std::min({quad.x1, quad.x2, quad.x3, quad.x4});
    const float r = std::max({quad.x1, quad.x2, quad.x3, quad.x4});
    const float b = std::min({quad.y1, quad.y2, quad.y3, quad.y4});
    const float t = std::max({quad.y1, quad.y2, quad.y3, quad.y4});
    // Written as negated comparisons so that a NaN side is refused too; `<` would let it through.
    if (!(r - l >= kMinPicturePoints) || !(t - b >= kMinPicturePoints)) continue;
    // Which corner ends up top left depends on the page's rotation, so the two opposite corners
    // are converted first and then ordered. On an unrotated page, for instance, the box's top
    // comes from the second one.
    const auto a = to_displayed(box, l, b);
    const auto c = to_displayed(box, r, t);
    ConvImage placed{{}, min_of(a[0], c[0]), min_of(a[1], c[1]), std::fabs(a[0] - c[0]), std::fabs(a[1] - c[1])};
    // One recognised block with its centre inside the picture is enough to leave the picture out.
    if (std::ranges::any_of(recognised, [&](const ipc::Block& text) {
          return holds(placed, text.x + text.w / 2, text.y + text.h / 2);
        })) {
      continue;
    }
    ImageMetadata meta{};
    // The declared size is checked before the bitmap is requested, so an oversized picture is
    // refused before it is decoded.
    if (!api->FPDFImageObj_GetImageMetadata(object, page->get(), &meta)) continue;
    if (meta.width == 0 || meta.height == 0 ||
        static_cast<std::uint64_t>(meta.width) * meta.height > kMaxPicturePixels) {
      continue;
    }
    BitmapHandle bitmap(api->FPDFImageObj_GetBitmap(object));
    if (!bitmap) continue;
    auto pixels = bitmap_pixels(api, bitmap.get());
    // The pixels have been copied, so PDFium's bitmap is released before the JPEG is made rather
    // than held beside it.
    bitmap.reset();
    if (!pixels) continue;
    auto jpeg = encode_jpeg(*pixels, kConvJpegQuality);
    if (!jpeg) continue;
    bytes += jpeg->size();
    // The picture that goes over the page's limit is dropped and ends the search; later ones are
    // not tried, even if they are smaller.
    if (bytes > kMaxPictureBytesPerPage || images.size() >= kMaxPicturesPerPage) break;
    placed.jpeg = std::move(*jpeg);
    images.push_back(std::move(placed));
  }
  return images;
}

}  // namespace

// PDF coordinates grow upwards from the bottom, displayed ones downwards from the top, after a
// clockwise rotation. With a box from (0, 0) to (600, 800), the point (100, 700) becomes (100,
// 100) unrotated, (700, 100) at 90, (500, 700) at 180 and (100, 500) at 270. A rotation other than
// these three counts as none.
std::array<float, 2> to_displayed(const PageBox& box, float px, float py) {
  switch (box.rotation) {
    case 90:
      return {py - box.y0, px - box.x0};
    case 180:
      return {box.x1 - px, py - box.y0};
    case 270:
      return {box.y1 - py, box.x1 - px};
    default:
      return {px - box.x0, box.y1 - py};
  }
}

Result<std::string> encode_picture(const RgbPicture& picture) {
  Image image{picture.width, picture.height, 3, picture.pixels};
  auto jpeg = encode_jpeg(image, kConvJpegQuality);
  if (!jpeg) return fail(EngineError::internal("encodage JPEG impossible"));
  return std::move(*jpeg);
}

// The drawn page has four bytes per pixel, with red first, unlike the bitmaps read by
// bitmap_pixels; the fourth byte is dropped, and rows are found by stride because they may be
// padded.
RgbPicture rgb_picture(const DrawnPage& drawn) {
  RgbPicture picture;
  picture.width = static_cast<std::uint32_t>(drawn.width);
  picture.height = static_cast<std::uint32_t>(drawn.height);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  std::uint8_t* out = picture.pixels.data();
  for (int row = 0; row < drawn.height; ++row) {
    const std::uint8_t* in = drawn.pixels + static_cast<std::ptrdiff_t>(row) * drawn.stride;
    for (int col = 0; col < drawn.width; ++col, in += 4) {
      *out++ = in[0];
      *out++ = in[1];
      *out++ = in[2];
    }
  }
  return picture;
}

Result<RgbPicture> render_page_at_width(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width_px) {
  auto page = load_page(doc, index);
  if (!page) return fail(ErrorCode::corrupted);
  auto api = pdfium();
  // The text is made invisible rather than taken off the page: taking
  // objects off one by one costs the square of their number.
  constexpr int kInvisible = 3;
  static constexpr unsigned short kSpace[] = {u' ', 0};
  // No object is removed, so indices stay valid while the loop advances. Where the render mode
  // cannot be set, the text is replaced by a single space instead.
  for (auto at = next_text_object(api, page->get(), 0); at; at = next_text_object(api, page->get(), *at + 1)) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page->get(), *at);
    if (!api->FPDFTextObj_SetTextRenderMode(object, kInvisible)) api->FPDFText_SetText(object, kSpace);
  }
  const float w = api->FPDF_GetPageWidthF(page->get());
  const float h = api->FPDF_GetPageHeightF(page->get());
  // The width divides below, so zero, NaN and infinite sides must be turned away first.
  const auto valid = [](float side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; };
  if (!valid(w) || !valid(h) || width_px <= 0) return fail(ErrorCode::corrupted);
  // The height follows the page's proportions: 595 by 842 points at 1400 pixels wide gives 1981
  // rows. A very flat page still gets one row.
  const std::int64_t height_px = std::max<std::int64_t>(1, nearest(h * static_cast<float>(width_px) / w));
  if (static_cast<std::uint64_t>(width_px) * static_cast<std::uint64_t>(height_px) > kMaxRenderPixels) {
    return fail(EngineError::too_large(kLabelRenderResolution));
  }
  // This must draw from the same page handle whose text was hidden above; a freshly loaded page
  // would show its text again.
  auto drawn = draw_page_pixels(doc, page->get(), index, width_px, static_cast<int>(height_px), true);
  if (!drawn) return fail(drawn.error());
  return rgb_picture(*drawn);
}

// Looks at twelve points just outside the block, three along each side, and returns their dominant
// colour as 0xRRGGBB. `scale` is pixels per point. None means that too few points fell on the
// picture, that no colour dominates, or that the background is nearly white.
std::optional<std::uint32_t> sample_background(const RgbPicture& picture, float scale, const ipc::Block& block) {
  const float x0 = block.x - 1.5f, y0 = block.y - 1.0f;
  const float x1 = block.x + block.w + 1.5f, y1 = block.y + block.h + 1.0f;
  std::vector<std::array<std::uint8_t, 3>> samples;
  const auto take = [&](float px, float py) {
    const float fx = scale * px, fy = scale * py;
    // nearest turns NaN into 0, which would wrongly sample the first column or row.
    if (std::isnan(fx) || std::isnan(fy)) return;
    const std::int64_t col = nearest(fx), row = nearest(fy);
    if (col < 0 || row < 0 || col >= picture.width || row >= picture.height) return;
    const std::size_t at = (static_cast<std::size_t>(row) * picture.width + static_cast<std::size_t>(col)) * 3;
    samples.push_back({picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]});
  };
  for (const float f : {0.15f, 0.5f, 0.85f}) {
    const float sy = y0 + f * (y1 - y0), sx = x0 + f * (x1 - x0);
    take(x0, sy);
    take(x1, sy);
    take(sx, y0);
    take(sx, y1);
  }
  if (samples.size() < 6) return std::nullopt;
  // Colours match when each channel falls in the same step of 16, which absorbs slight shading:
  // 100 and 111 match, but 111 and 112 do not.
  const auto match = [](const auto& a, const auto& b) {
    return a[0] / 16 == b[0] / 16 && a[1] / 16 == b[1] / 16 && a[2] / 16 == b[2] / 16;
  };
  std::size_t best = 0, best_count = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto count = static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [&](const auto& s) { return match(samples[i], s); }));
    if (count > best_count) {
      best = i;
      best_count = count;
    }
  }
  const auto& c = samples[best];
  // At least two thirds must agree: 8 of 12 samples pass (24 against 24), 7 do not (21 against
  // 24).
  if (best_count * 3 < 2 * samples.size()) return std::nullopt;
  if (c[0] >= 241 && c[1] >= 241 && c[2] >= 241) return std::nullopt;
  return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | std::uint32_t{c[2]};
}

Result<std::vector<ConvPage>> build_conv_pages(const PdfiumDocument& doc, std::string_view kind,
                                               const PdfiumDocument* second) {
  int count = 0;
  {
    auto api = pdfium();
    count = std::max(0, api->FPDF_GetPageCount(doc.handle()));
  }
  const bool presentation = kind == "pptx";
  const bool word = kind == "docx";
  if (presentation && count > kMaxPresentationPages) return fail(EngineError::too_large(kLabelPages));
  // Page indices are 16-bit, so pages after the first 65535 are left out.
  const int pages = std::min(count, 65535);
  std::uint64_t budget = kMaxPictureBytesPerDocument;
  std::vector<ConvPage> model;
  model.reserve(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    ConvPage page;
    {
      auto loaded = load_page(doc, index);
      if (!loaded) return fail(ErrorCode::corrupted);
      auto api = pdfium();
      page.width = api->FPDF_GetPageWidthF(loaded->get());
      page.height = api->FPDF_GetPageHeightF(loaded->get());
    }
    // The office writers put right-to-left lines in reading order themselves.
    auto blocks = read_text_blocks(doc, index, TextLayer::drawn, TextOrder::drawn, BlockCuts::cells);
    if (!blocks) return fail(blocks.error());
    page.blocks = std::move(*blocks);
    // A scan's recognised text is its text in a Word file, to be edited as
    // any other; the slides and sheets keep to the text drawn.
    std::vector<ipc::Block> recognised;
    if (word && page.blocks.empty() && is_scanned_page(doc, index)) {
      auto layer = read_text_blocks(doc, index, TextLayer::recognised);
      if (!layer) return fail(layer.error());
      recognised = std::move(*layer);
    }
    if (word && budget > 0) {
      page.images = page_pictures(doc, index, recognised);
      std::uint64_t used = 0;
      for (const auto& image : page.images) used += image.jpeg.size();
      // The page's pictures are charged after the fact and may exceed what was left, so the
      // unsigned budget stops at zero instead of wrapping. Once it is zero, later pages get
      // neither pictures nor notation.
      budget = used >= budget ? 0 : budget - used;
      if (second != nullptr) picture_notation(*second, index, page, budget);
    }
    if (presentation) {
      if (second == nullptr) return fail(ErrorCode::corrupted);
      auto picture = render_page_at_width(*second, index, kSlidePictureWidth);
      if (!picture) return fail(picture.error());
      auto jpeg = encode_picture(*picture);
      if (!jpeg) return fail(jpeg.error());
      page.background = std::move(*jpeg);
    } else if (second != nullptr && !page.blocks.empty()) {
      // One pixel per point is enough to sample colours, within limits: a 595-point page is drawn
      // 595 pixels wide at scale 1, a 2000-point page 1400 wide at scale 0.7.
      const std::int64_t rounded = nearest(page.width);
      const auto width =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, kMinSamplingWidth, kMaxSamplingWidth));
      auto picture = render_page_at_width(*second, index, width);
      // Background colours are optional, so a failed rendering is passed over here, whereas for a
      // slide it fails the whole conversion.
      if (picture) {
        const float scale = static_cast<float>(picture->width) / std::max(page.width, 1.0f);
        for (auto& block : page.blocks) block.background = sample_background(*picture, scale, block);
      }
    }
    // Recognised blocks are moved in last: until here the page counts as having no blocks, so no
    // background is sampled for them from the scan.
    if (!recognised.empty()) page.blocks = std::move(recognised);
    model.push_back(std::move(page));
  }
  return model;
}

}  // namespace kavro::pdf
