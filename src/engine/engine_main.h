// The engine program: arguments, confinement, PDFium, the request loop.
#pragma once

#include <string>

namespace kavro::engine {

// Paths derived from argument 1 (the PDFium directory).
struct EnginePaths {
  std::string library;    // argument 1 joined with "libpdfium.so"
  std::string base;       // parent of argument 1, empty when it has none
  std::string ocr_dir;    // base joined with "ocr"
  std::string fonts_dir;  // base joined with "fonts"
};

EnginePaths derive_engine_paths(const std::string& pdfium_dir);

// Returns the process exit status: 3 when PDFium cannot be loaded, else 0.
// `confined` runs once the process is confined, before anything else.
int engine_main(int argc, char** argv, void (*confined)() = nullptr);

}  // namespace kavro::engine
