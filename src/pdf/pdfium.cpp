/*
 * Loads PDFium at run time, fills one process-wide table of its entry points, and counts the
 * library's users. load_pdfium must succeed before the first pdfium_acquire, which already calls
 * through the table. Each PdfiumCall then pairs that table with the shared lock.
 */
#include "pdf/pdfium.h"

#include <dlfcn.h>

namespace kavro::pdf {
namespace {

// Recursive, so that one thread can nest calls, such as a pdfium() call among another's arguments.
std::recursive_mutex& call_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// The loaded library and its table: set once, before any other thread.
PdfiumApi g_api;
void* g_library = nullptr;

std::mutex g_init_lock;
int g_users = 0;

}  // namespace

bool load_pdfium(const std::string& path, std::string& reason) {
  if (g_library != nullptr) return true;
  void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    reason = path + " : " + (error != nullptr ? error : "dlopen");
    return false;
  }
  PdfiumApi api;
// A missing symbol closes the library before either global is set, so a failed load can be
// retried.
#define KAVRO_PDFIUM_RESOLVE(name, ret, args)                        \
  api.name = reinterpret_cast<ret(*) args>(::dlsym(library, #name)); \
  if (api.name == nullptr) {                                         \
    reason = path + " : symbole manquant " #name;                    \
    ::dlclose(library);                                              \
    return false;                                                    \
  }
  KAVRO_PDFIUM_FUNCTIONS(KAVRO_PDFIUM_RESOLVE)
#undef KAVRO_PDFIUM_RESOLVE
  g_api = api;
  g_library = library;
  return true;
}

void pdfium_acquire() {
  std::lock_guard guard(g_init_lock);
  if (g_users == 0) pdfium()->FPDF_InitLibrary();
  ++g_users;
}

void pdfium_release() {
  std::lock_guard guard(g_init_lock);
  // A release without a matching acquire is ignored, which keeps the count from going negative.
  if (g_users == 0) return;
  if (--g_users == 0) pdfium()->FPDF_DestroyLibrary();
}

PdfiumCall::PdfiumCall() : lock_(call_lock()), api_(&g_api) {}

void PageCloser::operator()(FPDF_PAGE page) const { pdfium()->FPDF_ClosePage(page); }
void TextPageCloser::operator()(FPDF_TEXTPAGE text) const { pdfium()->FPDFText_ClosePage(text); }
void BitmapCloser::operator()(FPDF_BITMAP bitmap) const { pdfium()->FPDFBitmap_Destroy(bitmap); }

}  // namespace kavro::pdf
