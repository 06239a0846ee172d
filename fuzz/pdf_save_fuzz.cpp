// Feeds arbitrary files to what reads a PDF through the object model and
// the byte-level object reader, without PDFium: the privacy report's
// reading of the structure and of each page's annotations and content, then
// a copying save (the stored objects, the page tree, each page's content as
// the file stores it, the objects the model read written from it and the
// rest copied as they lie), the redaction scrub over the same document and
// its writing both ways. The engine answers a qpdf exception as a file it
// cannot read, so one ends a step here too; only the sanitizers check the
// run.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "memory_file.h"
#include "pdf/copy_writer.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"
#include "pdf/save/copy_redaction.h"
#include "pdf/save/text_scrub.h"
#include "pdf/stored_objects.h"

namespace {

using namespace kavro;

// Words of the seeds, so that the scrub finds some.
const pdf::RedactionTerms kTerms = {"secret", "Jean Dupont", "caf\xC3\xA9", "2024"};

// Pages read per input, as the report stops at its own limit.
constexpr std::size_t kMostPages = 20;

template <class Step>
void guarded(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
    // Damage the engine reports as an unreadable file.
  }
}

void privacy_structure(std::string_view bytes) {
  auto model = pdf::parse_pdf_bytes(std::string(bytes));
  if (!model) return;
  guarded([&] {
    const auto pages = pdf::document_pages(*model);
    if (!pages) return;
    for (std::size_t i = 0; i < pages->size() && i < kMostPages; ++i) {
      QPDFObjectHandle page = (*pages)[i];
      guarded([&] { (void)pdf::covering_rects(page.getKey("/Annots")); });
      guarded([&] { (void)pdf::unseen_texts(*model, page); });
    }
  });
  ipc::Report report;
  pdf::scan_structure(*model, model->bytes(), report);
}

void copying_save(const fuzz::MemoryFile& input, const fuzz::MemoryFile& output) {
  auto read = pdf::read_copy_source(input.path());
  if (!read || !*read) return;
  pdf::CopySource& source = **read;
  guarded([&] {
    for (std::size_t i = 0; i < source.pages->size() && i < kMostPages; ++i) {
      (void)pdf::page_content(source, static_cast<std::uint16_t>(i));
    }
    const pdf::StoredObjects& stored = *source.stored;
    const auto read_so_far = [&] {
      std::vector<bool> marks(static_cast<std::size_t>(stored.largest_number()) + 1, false);
      for (const auto& [offset, size] : *source.log) stored.mark_read(offset, size, marks);
      return marks;
    };
    (void)pdf::write_copying_unread(source.doc, stored, read_so_far(), output.path());
    if (pdf::scrub_redacted_text(source.doc, kTerms)) {
      (void)pdf::write_copying_unread(source.doc, stored, read_so_far(), output.path());
      (void)pdf::write_pdf_objects(source.doc, output.path());
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile input;
  static fuzz::MemoryFile output;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  guarded([&] { privacy_structure(bytes); });
  input.assign(bytes);
  guarded([&] { copying_save(input, output); });
  return 0;
}
