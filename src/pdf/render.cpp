#include "pdf/render.h"

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "base/threads.h"
#include "pdf/document.h"
#include "pdf/jpeg_errors.h"
#include "pdf/limits.h"
#include "pdf/pdfium.h"
#include "pdf/popup_texts.h"

namespace kavro::pdf {
namespace {

constexpr int kRenderToBeContinued = 1;
constexpr int kRenderFailed = 3;

// Lets PDFium go on until the drawing's time is up.
struct Deadline {
  Deadline() = default;
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  FpdfPause record{1, &Deadline::passed, this};
  std::chrono::steady_clock::time_point end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxDrawMilliseconds);

  static FPDF_BOOL passed(FpdfPause* self) {
    return std::chrono::steady_clock::now() >= static_cast<const Deadline*>(self->user)->end ? 1 : 0;
  }
};

// Ends the progressive drawing of a page, finished or not.
struct DrawingCloser {
  const PdfiumCall& api;
  FPDF_PAGE page;
  ~DrawingCloser() { api->FPDF_RenderPage_Close(page); }
};

}  // namespace

Result<DrawnPage> draw_page_pixels(const PdfiumDocument& doc, fpdf_page_t__* page, std::uint16_t index, int page_width,
                                   int page_height, bool annotations, std::vector<std::uint8_t>* reuse,
                                   const PixelWindow* window) {
  if (auto allowed = doc.drawable(index); !allowed) return fail(allowed.error());
  constexpr int kReverseByteOrder = 0x10;  // bytes in R, G, B, A order
  constexpr int kAnnotations = 0x01;
  const int flags = kReverseByteOrder | (annotations ? kAnnotations : 0);
  const PixelWindow whole{0, 0, page_width, page_height};
  const PixelWindow& part = window != nullptr ? *window : whole;
  const int width = part.width, height = part.height;
  DrawnPage out;
  out.width = width;
  out.height = height;
  auto api = pdfium();
  std::uint8_t* memory = nullptr;
  if (reuse != nullptr) {
    reuse->resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    memory = reuse->data();
  }
  out.bitmap.reset(api->FPDFBitmap_CreateEx(width, height, kBitmapBgra, memory, memory ? width * 4 : 0));
  if (!out.bitmap) return fail(EngineError::internal("PDFium : création de l'image de rendu impossible"));
  FPDF_BITMAP bitmap = out.bitmap.get();
  const int format = api->FPDFBitmap_GetFormat(bitmap);
  out.stride = api->FPDFBitmap_GetStride(bitmap);
  out.pixels = static_cast<std::uint8_t*>(api->FPDFBitmap_GetBuffer(bitmap));
  if (format != kBitmapBgra || api->FPDFBitmap_GetWidth(bitmap) != width ||
      api->FPDFBitmap_GetHeight(bitmap) != height || out.pixels == nullptr || out.stride / 4 < width) {
    return fail(EngineError::internal("PDFium : pixels de l'image de rendu illisibles"));
  }
  // Opaque white in every byte: what filling the rectangle gives, several
  // times faster than PDFium's pixel-by-pixel fill.
  std::memset(out.pixels, 0xFF, static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height));
  // Only annotations show the texts it shortens.
  std::optional<ShortPopupTexts> short_popups;
  if (annotations) short_popups.emplace(api, page);
  // Drawn step by step, so that a page whose drawing would not end (a
  // picture drawn thousands of times, each time decoded again) is given up.
  Deadline deadline;
  {
    const DrawingCloser closer{api, page};
    int status = api->FPDF_RenderPageBitmap_Start(bitmap, page, -part.x, -part.y, page_width, page_height, 0, flags,
                                                  &deadline.record);
    while (status == kRenderToBeContinued) {
      if (Deadline::passed(&deadline.record)) {
        return fail(EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::draw_time));
      }
      status = api->FPDF_RenderPage_Continue(page, &deadline.record);
    }
    if (status == kRenderFailed) return fail(EngineError::internal("PDFium : rendu de la page impossible"));
  }
  if (doc.form() != nullptr) {
    api->FPDF_FFLDraw(doc.form(), bitmap, page, -part.x, -part.y, page_width, page_height, 0, flags);
  }
  return out;
}

namespace {

using Drawn = DrawnPage;

constexpr int kJpegQuality = 88;

// Nearest integer, halves away from zero, saturating; NaN gives 0.
std::int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::uint64_t round_to_u64(float value) {
  if (std::isnan(value) || value <= 0) return 0;
  const float rounded = std::round(value);
  if (rounded >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

bool valid_side(float side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; }

struct Target {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The sides that keep the page's proportions at `width`; with `jpeg`, a
// height past what a JPEG holds narrows the image to the widest that keeps
// the proportions within it. The pixel cap holds for what is drawn, so a
// tall page asked wide still shows, narrowed.
Result<Target> fit(float w, float h, std::int32_t width, bool jpeg) {
  std::uint64_t height = std::max<std::uint64_t>(round_to_u64(h * static_cast<float>(width) / w), 1);
  if (jpeg && height > kMaxJpegSide) {
    width = std::max(static_cast<std::int32_t>(std::floor(w * static_cast<float>(kMaxJpegSide) / h)), 1);
    height = std::clamp<std::uint64_t>(round_to_u64(h * static_cast<float>(width) / w), 1, kMaxJpegSide);
  }
  if (height > kMaxRenderPixels || static_cast<std::uint64_t>(width) * height > kMaxRenderPixels) {
    return fail(EngineError::too_large(kLabelRenderResolution));
  }
  return Target{width, static_cast<std::int32_t>(height)};
}

// The target's sides are drawn as they are: the height was rounded from the
// width, so scaling back from it could lose the asked width's last pixel.
Result<Drawn> draw(const PdfiumDocument& doc, fpdf_page_t__* page, std::uint16_t index, Target target,
                   std::vector<std::uint8_t>* reuse = nullptr) {
  return draw_page_pixels(doc, page, index, target.width, target.height, true, reuse);
}

// --- JPEG encoding -------------------------------------------------------

// Writes straight into the reply string, doubling it when full.
struct StringDestination {
  jpeg_destination_mgr pub;
  std::string* out;
};

bool grow(StringDestination& dest, std::size_t size) {
  try {
    dest.out->resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void destination_init(j_compress_ptr) {}

boolean destination_full(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  if (!grow(*dest, used * 2)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data()) + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void destination_done(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// Restart markers every 8 rows of 8x8 blocks: each 64-pixel band is coded on
// its own, so bands can be encoded side by side and joined, and the bytes do
// not depend on how many threads did the work.
constexpr int kRestartBlockRows = 8;
constexpr int kBandRows = 8 * kRestartBlockRows;
// Below this many bands per thread the threads cost more than they save.
constexpr int kMinBandsPerStrip = 4;

enum class Encoded : char { failed, done, out_of_memory };

// Encodes rows [first, first + rows) of R, G, B, X pixels (the fourth byte
// ignored) as a complete baseline JFIF JPEG: quality 88 on the standard
// tables, no chroma subsampling. Nothing with a destructor may live between
// setjmp and the calls that can jump.
Encoded encode_strip(const Drawn& image, int first, int rows, std::string& out, std::string& error) {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  StringDestination dest{};
  use_jpeg_errors(cinfo, errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    error = errors.message;
    return errors.pub.msg_code == JERR_OUT_OF_MEMORY ? Encoded::out_of_memory : Encoded::failed;
  }
  jpeg_create_compress(&cinfo);

  // Text pages compress to well under two bits per pixel; dense pictures
  // need one doubling at most.
  const auto pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(rows);
  dest.out = &out;
  if (!grow(dest, pixels / 4 + 4096)) {
    cinfo.err->msg_code = JERR_OUT_OF_MEMORY;
    jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  dest.pub.next_output_byte = reinterpret_cast<JOCTET*>(out.data());
  dest.pub.free_in_buffer = out.size();
  dest.pub.init_destination = destination_init;
  dest.pub.empty_output_buffer = destination_full;
  dest.pub.term_destination = destination_done;
  cinfo.dest = &dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);  // YCbCr, JFIF 1:1 without unit, Annex K Huffman tables, integer DCT
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.restart_in_rows = kRestartBlockRows;
  jpeg_start_compress(&cinfo, TRUE);
  constexpr int kBatch = 32;
  JSAMPROW batch[kBatch];
  while (cinfo.next_scanline < cinfo.image_height) {
    const int done = static_cast<int>(cinfo.next_scanline);
    const int count = std::min(kBatch, rows - done);
    for (int i = 0; i < count; ++i) {
      batch[i] = const_cast<JSAMPROW>(image.pixels + static_cast<std::ptrdiff_t>(first + done + i) * image.stride);
    }
    jpeg_write_scanlines(&cinfo, batch, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return Encoded::done;
}

// Where the entropy-coded data of a JPEG that we wrote begins (after its
// start-of-scan segment), and where its frame header's height lies.
struct Layout {
  std::size_t height_at = 0;
  std::size_t scan_at = 0;
};

std::optional<Layout> layout_of(const std::string& jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  Layout out;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && byte(i) == 0xFF) {
    const unsigned marker = byte(i + 1);
    const std::size_t length = std::size_t{byte(i + 2)} << 8 | byte(i + 3);
    if (marker == 0xC0) out.height_at = i + 5;
    i += 2 + length;
    if (marker == 0xDA) {
      out.scan_at = i;
      break;
    }
  }
  if (out.height_at == 0 || out.scan_at == 0 || out.scan_at + 2 > jpeg.size()) return std::nullopt;
  return out;
}

// Joins strips into one JPEG: the first strip's headers with the whole
// height, then each strip's coded bands, restart markers numbered on.
bool join_strips(std::vector<std::string>& strips, int height, std::string& out) {
  if (height > kMaxJpegSide) return false;  // its frame header holds 16 bits
  std::vector<Layout> layouts;
  std::size_t total = 0;
  for (const auto& strip : strips) {
    const auto layout = layout_of(strip);
    if (!layout) return false;
    layouts.push_back(*layout);
    total += strip.size();
  }
  out = std::move(strips[0]);
  out[layouts[0].height_at] = static_cast<char>(height >> 8);
  out[layouts[0].height_at + 1] = static_cast<char>(height & 0xFF);
  out.resize(out.size() - 2);  // its end-of-image marker
  out.reserve(total);
  // The first strip's markers already count from 0.
  unsigned next = 0;
  for (std::size_t i = layouts[0].scan_at; i + 1 < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) == 0xFF && (static_cast<unsigned char>(out[i + 1]) & 0xF8) == 0xD0) ++next;
  }
  for (std::size_t k = 1; k < strips.size(); ++k) {
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(0xD0 + (next++ & 7)));
    const std::size_t from = out.size();
    out.append(strips[k], layouts[k].scan_at, strips[k].size() - 2 - layouts[k].scan_at);
    // Coded data escapes every 0xFF byte, so 0xFF 0xD0..0xD7 is always a marker.
    for (std::size_t i = from; i + 1 < out.size(); ++i) {
      if (static_cast<unsigned char>(out[i]) == 0xFF && (static_cast<unsigned char>(out[i + 1]) & 0xF8) == 0xD0) {
        out[i + 1] = static_cast<char>(0xD0 + (next++ & 7));
      }
    }
  }
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(0xD9));
  return true;
}

Result<std::string> encode_jpeg(const Drawn& image) {
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  const int strips = std::clamp(bands / kMinBandsPerStrip, 1, std::min(base::usable_cores(), kMaxEncodeThreads));
  const int strip_rows = (bands + strips - 1) / strips * kBandRows;

  std::vector<std::string> outs(static_cast<std::size_t>(strips));
  std::vector<std::string> errors(static_cast<std::size_t>(strips));
  std::vector<Encoded> done(static_cast<std::size_t>(strips), Encoded::failed);
  const auto work = [&](std::size_t k) {
    const int first = static_cast<int>(k) * strip_rows;
    done[k] = encode_strip(image, first, std::min(strip_rows, image.height - first), outs[k], errors[k]);
  };
  base::for_each_index(outs.size(), strips, work);

  for (std::size_t k = 0; k < outs.size(); ++k) {
    if (done[k] == Encoded::out_of_memory) return fail(EngineError::out_of_memory());
    if (done[k] != Encoded::done) return fail(EngineError::internal("JPEG : " + errors[k]));
  }
  if (outs.size() == 1) return std::move(outs[0]);
  std::string joined;
  if (!join_strips(outs, image.height, joined)) return fail(EngineError::internal("JPEG : bandes illisibles"));
  return joined;
}

}  // namespace

Result<std::string> render_page_jpeg(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width) {
  // The page stays loaded: a new width of it draws from its decoded images.
  auto page = doc.kept_page(index);
  if (!page) return fail(page.error());
  float w = 0, h = 0;
  {
    auto api = pdfium();
    w = api->FPDF_GetPageWidthF(*page);
    h = api->FPDF_GetPageHeightF(*page);
  }
  if (!valid_side(w) || !valid_side(h)) return fail(ErrorCode::corrupted);
  const auto target = fit(w, h, std::clamp(width, kMinRenderWidth, kMaxRenderWidth), true);
  if (!target) return fail(target.error());

  auto drawn = draw(doc, *page, index, *target);
  if (!drawn) return fail(drawn.error());
  return encode_jpeg(*drawn);
}

Result<PageBitmap> render_page_bitmap(const PdfiumDocument& doc, std::uint16_t index, std::int32_t max_width,
                                      float dpi) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  float w = 0, h = 0;
  {
    auto api = pdfium();
    w = api->FPDF_GetPageWidthF(page->get());
    h = api->FPDF_GetPageHeightF(page->get());
  }
  const std::int32_t wanted = std::min(round_to_i32(dpi * w / 72.0f), max_width);
  if (!valid_side(w) || !valid_side(h)) return fail(ErrorCode::corrupted);
  const auto target = fit(w, h, std::max(wanted, kMinRenderWidth), false);
  if (!target) return fail(target.error());

  // Drawn into the bitmap's own pixels, then packed to three bytes in place:
  // a second image beside the first would double the largest page's cost.
  PageBitmap out;
  auto drawn = draw(doc, page->get(), index, *target, &out.pixels);
  if (!drawn) return fail(drawn.error());
  page->reset();
  out.width = static_cast<std::uint32_t>(drawn->width);
  out.height = static_cast<std::uint32_t>(drawn->height);
  out.scale = static_cast<float>(drawn->width) / w;
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < drawn->height; ++y) {
    const std::uint8_t* from = drawn->pixels + static_cast<std::ptrdiff_t>(y) * drawn->stride;
    for (int x = 0; x < drawn->width; ++x, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  drawn->bitmap.reset();
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  // The copy costs no more than the drawing did, and the fourth byte of every
  // pixel is not kept for as long as the caller keeps the image.
  out.pixels.shrink_to_fit();
  return out;
}

}  // namespace kavro::pdf
