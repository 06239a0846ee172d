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
  auto api = pdfium();
  const int at = api->FPDF_GetPageCount(into.handle());
  if (!api->FPDF_ImportPagesByIndex(into.handle(), from.handle(), pages.data(), pages.size(), at)) {
    return fail(pdfium_failure("copie des pages impossible"));
  }
  return {};
}

void PageObjectDestroyer::operator()(fpdf_pageobject_t__* object) const { pdfium()->FPDFPageObj_Destroy(object); }

}  // namespace kavro::pdf
