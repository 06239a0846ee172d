#include "pdf/save/pdfium_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/io.h"
#include "base/unique_fd.h"
#include "pdf/document.h"
#include "pdf/pdfium.h"

namespace kavro::pdf {
namespace {

constexpr int kPdfiumFileError = 2;
constexpr int kPdfiumFormatError = 3;
constexpr int kPdfiumPasswordError = 4;
// Whole buffers go to the file; PDFium hands over many small pieces.
constexpr std::size_t kWriteBuffer = 1 << 20;

// The record PDFium calls back with, followed by where the bytes go: a
// file, or without one the bytes kept whole.
struct FileSink {
  FpdfFileWrite record{};
  int fd = -1;
  std::string pending;
  bool failed = false;

  bool flush() {
    if (failed) return false;
    if (!pending.empty() && !base::write_all(fd, pending)) failed = true;
    pending.clear();
    return !failed;
  }
};

int write_block(FpdfFileWrite* self, const void* data, unsigned long size) {
  auto* sink = reinterpret_cast<FileSink*>(self);  // the record leads FileSink
  if (sink->failed) return 0;
  sink->pending.append(static_cast<const char*>(data), size);
  if (sink->fd >= 0 && sink->pending.size() >= kWriteBuffer && !sink->flush()) return 0;
  return 1;
}

// Far enough out that no page's media box reaches it.
constexpr float kFar = 1e7F;

// PDFium copies the boxes and the turn a page inherits by following /Parent
// with no guard against a loop, which a damaged file can hold (the copy
// then never ends). The page's own dictionary gets each of them first, with
// the values PDFium itself draws the page with, so the copy finds them
// there and looks no further; the page shows as it did.
void own_inherited_values(const PdfiumDocument& doc, int index) {
  auto page = load_page(doc, static_cast<std::uint16_t>(index));
  if (!page) return;  // PDFium refuses the copy as well
  auto api = pdfium();
  FPDF_PAGE p = page->get();
  float l = 0, b = 0, r = 0, t = 0;
  // The crop box cut to the media box: the part of the page that is drawn.
  FsRectF drawn{};
  const bool has_drawn =
      api->FPDF_GetPageBoundingBox(p, &drawn) && drawn.left < drawn.right && drawn.bottom < drawn.top;
  if (!api->FPDFPage_GetMediaBox(p, &l, &b, &r, &t)) {
    // The media box in use shows whole once no crop box cuts it.
    api->FPDFPage_SetCropBox(p, -kFar, -kFar, kFar, kFar);
    FsRectF media{};
    if (api->FPDF_GetPageBoundingBox(p, &media))
      api->FPDFPage_SetMediaBox(p, media.left, media.bottom, media.right, media.top);
    if (has_drawn) api->FPDFPage_SetCropBox(p, drawn.left, drawn.bottom, drawn.right, drawn.top);
  } else if (has_drawn && !api->FPDFPage_GetCropBox(p, &l, &b, &r, &t)) {
    api->FPDFPage_SetCropBox(p, drawn.left, drawn.bottom, drawn.right, drawn.top);
  }
  api->FPDFPage_SetRotation(p, api->FPDFPage_GetRotation(p));
}

}  // namespace

EngineError pdfium_failure(std::string_view what) {
  switch (pdfium()->FPDF_GetLastError()) {
    case kPdfiumFileError:
      return EngineError::of(ErrorCode::io);
    case kPdfiumFormatError:
      return EngineError::of(ErrorCode::corrupted);
    case kPdfiumPasswordError:
      return EngineError::of(ErrorCode::password_required);
    default:
      return EngineError::internal("PDFium : " + std::string(what));
  }
}

Status save_pdfium_copy(const PdfiumDocument& doc, const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return fail(ErrorCode::io);
  FileSink sink;
  sink.record.version = 1;
  sink.record.write_block = write_block;
  sink.fd = fd.get();
  const bool saved = pdfium()->FPDF_SaveAsCopy(doc.handle(), &sink.record, 0) != 0;
  if (!sink.flush()) return fail(ErrorCode::io);
  if (!saved) return fail(pdfium_failure("enregistrement du document impossible"));
  return {};
}

Result<std::string> save_pdfium_bytes(const PdfiumDocument& doc) {
  FileSink sink;
  sink.record.version = 1;
  sink.record.write_block = write_block;
  if (!pdfium()->FPDF_SaveAsCopy(doc.handle(), &sink.record, 0)) {
    return fail(pdfium_failure("enregistrement du document impossible"));
  }
  return std::move(sink.pending);
}

Status import_pages(const PdfiumDocument& into, const PdfiumDocument& from, const std::vector<int>& pages) {
  for (const int index : pages) own_inherited_values(from, index);
  return import_copied_pages(into, from, pages);
}

Status import_copied_pages(const PdfiumDocument& into, const PdfiumDocument& from, const std::vector<int>& pages) {
  auto api = pdfium();
  const int at = api->FPDF_GetPageCount(into.handle());
  if (!api->FPDF_ImportPagesByIndex(into.handle(), from.handle(), pages.data(), pages.size(), at)) {
    return fail(pdfium_failure("copie des pages impossible"));
  }
  return {};
}

void PageObjectDestroyer::operator()(fpdf_pageobject_t__* object) const { pdfium()->FPDFPageObj_Destroy(object); }

}  // namespace kavro::pdf
