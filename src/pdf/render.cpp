#include "pdf/render.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/pdfium.h"

namespace kavro::pdf {
namespace {

constexpr int kFormatBgra = 4;
constexpr int kRenderFlags = 0x01 | 0x10;  // annotations, bytes in R, G, B, A order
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

// The height that keeps the page's proportions at `width`, then the pixel cap.
Result<Target> fit_height(float w, float h, std::int32_t width) {
  std::uint64_t height = round_to_u64(h * static_cast<float>(width) / w);
  if (height < 1) height = 1;
  const auto wide = static_cast<std::uint64_t>(width);
  if (height > kMaxRenderPixels || wide * height > kMaxRenderPixels) {
    return fail(EngineError::too_large(kLabelRenderResolution));
  }
  return Target{width, static_cast<std::int32_t>(height)};
}

// A page drawn into a PDFium bitmap whose bytes run R, G, B, A.
struct Drawn {
  BitmapHandle bitmap;
  int width = 0;
  int height = 0;
  int stride = 0;
  const std::uint8_t* pixels = nullptr;
};

Result<Drawn> draw(const PdfiumDocument& doc, fpdf_page_t__* page, float w, float h, Target target) {
  // Scale so that the page fits both target sides.
  float scale = static_cast<float>(target.width) / w;
  if (h * scale > static_cast<float>(target.height)) scale = static_cast<float>(target.height) / h;
  Drawn out;
  // A sliver of a page still gets one pixel on each side.
  out.width = std::max(1, round_to_i32(w * scale));
  out.height = std::max(1, round_to_i32(h * scale));

  auto api = pdfium();
  out.bitmap.reset(api->FPDFBitmap_CreateEx(out.width, out.height, kFormatBgra, nullptr, 0));
  if (!out.bitmap) return fail(EngineError::internal("PDFium : création de l'image de rendu impossible"));
  FPDF_BITMAP bitmap = out.bitmap.get();
  api->FPDFBitmap_FillRect(bitmap, 0, 0, out.width, out.height, 0xFFFFFFFFul);
  api->FPDF_RenderPageBitmap(bitmap, page, 0, 0, out.width, out.height, 0, kRenderFlags);
  if (doc.form() != nullptr) {
    api->FPDF_FFLDraw(doc.form(), bitmap, page, 0, 0, out.width, out.height, 0, kRenderFlags);
  }

  const int format = api->FPDFBitmap_GetFormat(bitmap);
  const int width = api->FPDFBitmap_GetWidth(bitmap);
  const int height = api->FPDFBitmap_GetHeight(bitmap);
  out.stride = api->FPDFBitmap_GetStride(bitmap);
  out.pixels = static_cast<const std::uint8_t*>(api->FPDFBitmap_GetBuffer(bitmap));
  if (format != kFormatBgra || width != out.width || height != out.height || out.pixels == nullptr ||
      out.stride / 4 < out.width) {
    return fail(EngineError::internal("PDFium : pixels de l'image de rendu illisibles"));
  }
  return out;
}

// --- JPEG encoding -------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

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

// Encodes R, G, B, X pixels (the fourth byte ignored) as a baseline JFIF
// JPEG, quality 88 on the standard tables, no chroma subsampling. Nothing
// with a destructor may live between setjmp and the calls that can jump.
bool encode_jpeg(const Drawn& image, std::string& out, std::string& error) {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  StringDestination dest{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.output_message = jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    error = errors.message;
    return false;
  }
  jpeg_create_compress(&cinfo);

  // Text pages compress to well under a bit per pixel; one doubling at most
  // for dense pictures.
  const auto pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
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
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);  // YCbCr, JFIF 1:1 without unit, Annex K Huffman tables, integer DCT
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  constexpr int kBatch = 32;
  JSAMPROW rows[kBatch];
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    const int count = std::min(kBatch, image.height - first);
    for (int i = 0; i < count; ++i) {
      rows[i] = const_cast<JSAMPROW>(image.pixels + static_cast<std::ptrdiff_t>(first + i) * image.stride);
    }
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<std::string> render_page_jpeg(const PdfiumDocument& doc, std::uint16_t index, std::int32_t width) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  float w = 0, h = 0;
  {
    auto api = pdfium();
    w = api->FPDF_GetPageWidthF(page->get());
    h = api->FPDF_GetPageHeightF(page->get());
  }
  if (!valid_side(w) || !valid_side(h)) return fail(ErrorCode::corrupted);
  const auto target = fit_height(w, h, std::clamp(width, kMinRenderWidth, kMaxRenderWidth));
  if (!target) return fail(target.error());

  auto drawn = draw(doc, page->get(), w, h, *target);
  if (!drawn) return fail(drawn.error());
  page->reset();  // the bitmap outlives the page it was drawn from

  std::string jpeg;
  std::string error;
  if (!encode_jpeg(*drawn, jpeg, error)) return fail(EngineError::internal("JPEG : " + error));
  return jpeg;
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
  const auto target = fit_height(w, h, std::max(wanted, kMinRenderWidth));
  if (!target) return fail(target.error());

  auto drawn = draw(doc, page->get(), w, h, *target);
  if (!drawn) return fail(drawn.error());
  page->reset();

  PageBitmap out;
  out.width = static_cast<std::uint32_t>(drawn->width);
  out.height = static_cast<std::uint32_t>(drawn->height);
  out.scale = static_cast<float>(drawn->width) / w;
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < drawn->height; ++y) {
    const std::uint8_t* from = drawn->pixels + static_cast<std::ptrdiff_t>(y) * drawn->stride;
    for (int x = 0; x < drawn->width; ++x, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return out;
}

}  // namespace kavro::pdf
