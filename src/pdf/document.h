// Documents opened through PDFium: one routine opens every PDF the engine
// reads this way, with the path checks, the custom block reader, the form
// environment and the page limits; plus the page count and page box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/handles.h"
#include "pdf/result.h"

namespace kavro::pdf {

// A page's visible rectangle (x0 <= x1, y0 <= y1, PDF points) and its turn.
struct PageBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint16_t rotation = 0;  // 0, 90, 180 or 270
};

// One document opened by PDFium, with its open file, its form environment
// (when it has a form) and the fonts loaded into it. Releasing it closes all
// of them in that order; there is no other close call.
class PdfiumDocument {
 public:
  struct Impl;
  explicit PdfiumDocument(std::unique_ptr<Impl> impl);
  PdfiumDocument(PdfiumDocument&&) noexcept;
  PdfiumDocument& operator=(PdfiumDocument&&) noexcept;
  ~PdfiumDocument();

  fpdf_document_t__* handle() const;
  // Null when the document has no interactive form.
  fpdf_form_handle_t__* form() const;
  // The document closes the font when it is released.
  void adopt_font(fpdf_font_t__* font);
  // The page loaded, from the few pages the document keeps loaded since they
  // were last asked for this way (bounded in number and by the engine's
  // resident memory): drawing a page and reading its text share one
  // loading of it. The document owns the page; it stays valid until the
  // next call. Corrupted when the index is out of range or PDFium refuses.
  Result<fpdf_page_t__*> kept_page(std::uint16_t index) const;
  // Page `index` taken out of the kept ones for a caller that closes it;
  // nothing when it is not kept. When the engine's memory is high the other
  // kept pages are let go first: a page about to be loaded is never built
  // beside a copy of itself, nor beside pages that no longer fit.
  std::optional<PageHandle> take_page(std::uint16_t index) const;
  // The password that opened it: the one given, or the form of it that fit
  // (SASLprep, PDFDocEncoding); none when none was given.
  const std::optional<std::string>& password() const;
  // The file PDFium reads, for readers of our own, and its length.
  int file() const;
  std::uint64_t file_length() const;
  // Whether PDFium may draw page `index`: too_large draw_time for a page
  // whose layer-visibility expressions it would walk past the drawing's time
  // limit, or that it may not load (draw_guard.h). Each page is measured once; a document made in
  // memory has nothing to measure.
  Status drawable(std::uint16_t index) const;
  // Whether PDFium may load page `index`: too_large draw_time for a page
  // whose forms, drawn within one another, would build past memory.
  Status loadable(std::uint16_t index) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens `path` (unchanged). An absent and an empty password both reach PDFium
// as "", but a refused password gives bad_password only when one was given.
// A refused password is tried again in its SASLprep form and in
// PDFDocEncoding when those differ.
Result<PdfiumDocument> open_with_pdfium(const std::string& path, const std::optional<std::string>& password);

// A new document without pages, to copy pages into; internal when PDFium
// cannot make one.
Result<PdfiumDocument> new_pdfium_document();

// PDFium's page count clamped to 0..65535.
std::uint16_t page_count(const PdfiumDocument& doc);

// Width and height in points of every page, in page order, up to the first
// page PDFium cannot load; a side that is not finite, not above 0 or above
// 14,400 points makes the document corrupted.
Result<std::vector<std::array<float, 2>>> page_sizes(const PdfiumDocument& doc);
// The same, each page asked of PDFium; page_sizes answers this way whenever
// its quicker reading of the file gives up.
Result<std::vector<std::array<float, 2>>> pdfium_page_sizes(const PdfiumDocument& doc);

// Loads one page; corrupted when the index is out of range or PDFium refuses.
Result<PageHandle> load_page(const PdfiumDocument& doc, std::uint16_t index);

// The visible box of a loaded page as PDFium draws it (CropBox cut to
// MediaBox, both inherited from the page tree), and its rotation; never
// fails: an empty box gives (0, 0, displayed width, displayed height).
PageBox page_box(fpdf_page_t__* page);

}  // namespace kavro::pdf
