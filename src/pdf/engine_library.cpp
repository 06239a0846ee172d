#include "pdf/engine_library.h"

#include "pdf/pdfium.h"

namespace kavro::pdf {

bool load_engine_library(const std::string& path, std::string& reason) {
  if (!load_pdfium(path, reason)) return false;
  pdfium_acquire();
  return true;
}

void release_engine_library() { pdfium_release(); }

}  // namespace kavro::pdf
