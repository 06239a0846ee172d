#include "pdf/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/io.h"
#include "base/memory.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "pdf/draw_guard.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_tree.h"
#include "pdf/pdfium.h"
#include "pdf/quick_sizes.h"
#include "pdf/unicode.h"

namespace kavro::pdf {

struct PdfiumDocument::Impl {
  base::UniqueFd fd;
  // Made at the first drawing; drawings may come from several threads.
  std::mutex guard_lock;
  std::unique_ptr<DrawGuard> guard;
  FpdfFileAccess access{};
  FPDF_DOCUMENT document = nullptr;
  FPDF_FORMHANDLE form = nullptr;
  std::unique_ptr<FormFillInfo> form_info;
  std::vector<FPDF_FONT> fonts;
  std::optional<std::string> password;
  // Newest first.
  std::vector<std::pair<std::uint16_t, PageHandle>> kept;

  ~Impl() {
    {
      auto api = pdfium();
      kept.clear();
      if (form != nullptr) api->FPDFDOC_ExitFormFillEnvironment(form);
      for (FPDF_FONT font : fonts) api->FPDFFont_Close(font);
      if (document != nullptr) api->FPDF_CloseDocument(document);
    }
    form_info.reset();
  }
};

PdfiumDocument::PdfiumDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfiumDocument::PdfiumDocument(PdfiumDocument&&) noexcept = default;
PdfiumDocument& PdfiumDocument::operator=(PdfiumDocument&&) noexcept = default;
PdfiumDocument::~PdfiumDocument() = default;

fpdf_document_t__* PdfiumDocument::handle() const { return impl_->document; }
fpdf_form_handle_t__* PdfiumDocument::form() const { return impl_->form; }
const std::optional<std::string>& PdfiumDocument::password() const { return impl_->password; }
void PdfiumDocument::adopt_font(fpdf_font_t__* font) { impl_->fonts.push_back(font); }

Result<fpdf_page_t__*> PdfiumDocument::kept_page(std::uint16_t index) const {
  auto& kept = impl_->kept;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == index; });
  if (found != kept.end()) {
    std::rotate(kept.begin(), found, found + 1);
    return kept.front().second.get();
  }
  if (kept.size() >= kMaxKeptPages) kept.pop_back();
  auto page = load_page(*this, index);
  if (!page) return fail(page.error());
  kept.emplace(kept.begin(), index, std::move(*page));
  return kept.front().second.get();
}

std::optional<PageHandle> PdfiumDocument::take_page(std::uint16_t index) const {
  auto& kept = impl_->kept;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == index; });
  if (found != kept.end()) {
    PageHandle page = std::move(found->second);
    kept.erase(found);
    return page;
  }
  if (!kept.empty() && base::resident_bytes() > kKeptPagesResidentBytes) kept.clear();
  return std::nullopt;
}

namespace {

// PDFium counts any non-zero answer as a full block, so a short read must be
// reported as a failure rather than as the bytes it got.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const auto* fd = static_cast<const base::UniqueFd*>(param);
  return base::read_exact_at(fd->get(), position, buffer, size) ? 1 : 0;
}

// PDFium's last error for a missing or wrong password.
constexpr unsigned long kPasswordRefused = 4;

EngineError load_error(unsigned long code, bool password_given) {
  switch (code) {
    case 2:
      return EngineError::of(ErrorCode::io);
    case 3:
      return EngineError::of(ErrorCode::corrupted);
    case kPasswordRefused:
      return EngineError::of(password_given ? ErrorCode::bad_password : ErrorCode::password_required);
    case 5:
      return EngineError::internal("PDFium : schéma de sécurité non pris en charge (erreur 5)");
    case 6:
      return EngineError::internal("PDFium : page introuvable ou contenu erroné (erreur 6)");
    default:
      return EngineError::internal("PDFium : erreur inconnue (erreur 1)");
  }
}

float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

Result<PdfiumDocument> open_with_pdfium(const std::string& path, const std::optional<std::string>& password) {
  if (path.find('\0') != std::string::npos) return fail(ErrorCode::io);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(ErrorCode::io);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxInputFileBytes) {
    return fail(EngineError::too_large(kLabelFileSize));
  }
  if (password && password->find('\0') != std::string::npos) {
    return fail(ErrorCode::bad_password);  // PDFium's C interface cannot carry it
  }

  auto impl = std::make_unique<PdfiumDocument::Impl>();
  // Not blocking: a pipe swapped in since the check above is refused, not waited on.
  impl->fd = base::open_regular_file(path);
  if (!impl->fd) {
    return fail(EngineError::internal(std::string("lecture impossible : ") + std::strerror(errno)));
  }
  const off_t length = ::lseek(impl->fd.get(), 0, SEEK_END);
  impl->access.file_length = length > 0 ? static_cast<unsigned long>(length) : 0;
  impl->access.get_block = read_block;
  impl->access.param = &impl->fd;

  // Revision 6 encrypts under the password's SASLprep form, which PDFium does
  // not make; revisions up to 4 under the bytes as typed, which for the
  // programs that write them means PDFDocEncoding, where PDFium tries only
  // Latin-1 (no "€", "œ" or "’"). A password is tried in those forms too.
  std::vector<std::string> candidates{password.value_or(std::string())};
  if (password) {
    for (auto form : {base::saslprep(*password), pdf_doc_bytes(*password)}) {
      if (form && std::find(candidates.begin(), candidates.end(), *form) == candidates.end()) {
        candidates.push_back(std::move(*form));
      }
    }
  }
  auto api = pdfium();
  unsigned long code = 0;
  for (const std::string& candidate : candidates) {
    impl->document = api->FPDF_LoadCustomDocument(&impl->access, candidate.c_str());
    if (impl->document != nullptr) {
      if (password) impl->password = candidate;
      break;
    }
    code = api->FPDF_GetLastError();
    if (code != kPasswordRefused) break;
  }
  if (impl->document == nullptr) {
    if (code < 1 || code > 6) code = 1;
    return fail(load_error(code, password.has_value()));
  }

  impl->form_info = std::make_unique<FormFillInfo>();
  std::memset(impl->form_info->bytes, 0, sizeof impl->form_info->bytes);
  const int version = 2;
  std::memcpy(impl->form_info->bytes, &version, sizeof version);
  impl->form = api->FPDFDOC_InitFormFillEnvironment(impl->document, impl->form_info.get());
  if (impl->form == nullptr) {
    api->FPDFDOC_ExitFormFillEnvironment(nullptr);
    impl->form_info.reset();
  } else if (api->FPDF_GetFormType(impl->document) == 0) {
    api->FPDFDOC_ExitFormFillEnvironment(impl->form);
    impl->form = nullptr;
    impl->form_info.reset();
  }

  const int pages = api->FPDF_GetPageCount(impl->document);
  if (pages <= 0) return fail(ErrorCode::corrupted);
  if (pages > kMaxPages) return fail(EngineError::too_large(kLabelPageCount));
  return PdfiumDocument(std::move(impl));
}

Result<PdfiumDocument> new_pdfium_document() {
  auto impl = std::make_unique<PdfiumDocument::Impl>();
  impl->document = pdfium()->FPDF_CreateNewDocument();
  if (impl->document == nullptr) return fail(EngineError::internal("PDFium : document nouveau impossible"));
  return PdfiumDocument(std::move(impl));
}

int PdfiumDocument::file() const { return impl_->fd.get(); }
std::uint64_t PdfiumDocument::file_length() const { return impl_->access.file_length; }

namespace {

// Asks the document's drawing guard, made on first use, under its lock; a
// document made in memory has nothing to measure.
template <class Ask>
Status ask_guard(PdfiumDocument::Impl& impl, Ask ask) {
  if (!impl.fd) return {};
  const std::lock_guard lock(impl.guard_lock);
  if (!impl.guard) impl.guard = std::make_unique<DrawGuard>(impl.fd.get(), impl.access.file_length, impl.password);
  return ask(*impl.guard);
}

}  // namespace

Status PdfiumDocument::drawable(std::uint16_t index) const {
  return ask_guard(*impl_, [index](DrawGuard& guard) { return guard.check(index); });
}

Status PdfiumDocument::loadable(std::uint16_t index) const {
  return ask_guard(*impl_, [index](DrawGuard& guard) { return guard.loadable(index); });
}

std::uint16_t page_count(const PdfiumDocument& doc) {
  const int pages = pdfium()->FPDF_GetPageCount(doc.handle());
  return static_cast<std::uint16_t>(std::clamp(pages, 0, 65535));
}

namespace {

// Below this, PDFium's own listing costs less than a second reading of the
// cross-references.
constexpr int kQuickSizesFromPages = 100;

bool valid_size(const std::array<float, 2>& size) {
  return std::ranges::all_of(size, [](float side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; });
}

// too_large when the document's page tree is deeper than PDFium lists pages:
// it counts those pages and cannot load them. Read through the object model,
// since PDFium tells no reason; a file the model cannot read passes.
Status page_tree_fits(const PdfiumDocument& doc) {
  const int copy = ::fcntl(doc.file(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {};
  // PDFium reads at offsets of its own: the shared position is free to move.
  if (::lseek(copy, 0, SEEK_SET) != 0) {
    ::close(copy);
    return {};
  }
  auto model = read_pdf_objects(copy, doc.file_length(), LoadSettings{doc.password()});
  if (!model) return {};
  auto tree = PageTree::read(*model);
  if (!tree && tree.error() == EngineError::too_large(kLabelPageTreeDepth)) return fail(tree.error());
  return {};
}

}  // namespace

Result<std::vector<std::array<float, 2>>> page_sizes(const PdfiumDocument& doc) {
  // Large plain files are read without PDFium, which would keep every page
  // dictionary and object stream it parsed on the way. Whatever that reading
  // does not answer, or answers with a size PDFium might see otherwise, is
  // asked of PDFium, so that it can only be quicker.
  const int pages = page_count(doc);
  if (pages >= kQuickSizesFromPages) {
    auto quick = quick_page_sizes(doc.file(), doc.file_length(), pages);
    if (quick && std::ranges::all_of(*quick, valid_size)) return std::move(*quick);
  }
  auto sizes = pdfium_page_sizes(doc);
  // Pages PDFium counts but cannot list would be lost to every change made
  // to the document: it is refused whole instead.
  if (sizes && sizes->size() < static_cast<std::size_t>(pages)) {
    if (auto fits = page_tree_fits(doc); !fits) return fail(fits.error());
  }
  return sizes;
}

Result<std::vector<std::array<float, 2>>> pdfium_page_sizes(const PdfiumDocument& doc) {
  // Sizes by index read the page dictionaries without parsing any content;
  // they fail exactly where loading the page would.
  auto api = pdfium();
  const int pages = api->FPDF_GetPageCount(doc.handle());
  std::vector<std::array<float, 2>> sizes;
  sizes.reserve(static_cast<std::size_t>(std::max(pages, 0)));
  for (int index = 0; index < pages; ++index) {
    FsSizeF size{};
    if (!api->FPDF_GetPageSizeByIndexF(doc.handle(), index, &size)) break;
    if (!valid_size({size.width, size.height})) return fail(ErrorCode::corrupted);
    sizes.push_back({size.width, size.height});
  }
  return sizes;
}

Result<PageHandle> load_page(const PdfiumDocument& doc, std::uint16_t index) {
  if (auto kept = doc.take_page(index)) return std::move(*kept);
  auto api = pdfium();
  if (index >= api->FPDF_GetPageCount(doc.handle())) return fail(ErrorCode::corrupted);
  if (auto loads = doc.loadable(index); !loads) return fail(loads.error());
  FPDF_PAGE page = api->FPDF_LoadPage(doc.handle(), index);
  if (page == nullptr) return fail(ErrorCode::corrupted);
  return PageHandle(page);
}

PageBox page_box(fpdf_page_t__* page) {
  auto api = pdfium();
  // PDFium's own box: the CropBox cut to the MediaBox, each inherited from
  // the page tree, as PDFium sizes and draws the page. The page's dictionary
  // alone would miss a box kept on a Pages node, as some producers write it.
  FsRectF r{};
  PageBox box;
  if (api->FPDF_GetPageBoundingBox(page, &r)) {
    box = PageBox{nan_min(r.left, r.right), nan_min(r.bottom, r.top), nan_max(r.left, r.right),
                  nan_max(r.bottom, r.top), 0};
  }
  if (!(box.x0 < box.x1 && box.y0 < box.y1)) {
    box = PageBox{0, 0, api->FPDF_GetPageWidthF(page), api->FPDF_GetPageHeightF(page), 0};
  }
  const int turn = api->FPDFPage_GetRotation(page);
  return PageBox{nan_min(box.x0, box.x1), nan_min(box.y0, box.y1), nan_max(box.x0, box.x1), nan_max(box.y0, box.y1),
                 static_cast<std::uint16_t>(turn >= 0 && turn <= 3 ? turn * 90 : 0)};
}

}  // namespace kavro::pdf
