// Libraries that only some requests need (the object model, signatures,
// office packages, Unicode tables, QR codes, text shaping and font subsets,
// GIF pictures)
// are opened on their first call rather than by the loader at start, so
// reading a document pays neither their start-up nor their resident pages. The build gives each imported
// function a trampoline (scripts/gen-lazy-stubs); its first call lands here.
#pragma once

#include <cstdint>

extern "C" {

// Laid out by the generated trampolines.
struct KavroLazyLibrary {
  const char* soname;
  const char* const* names;
  void** slots;
  void* handle;  // null until the first call
  std::uint32_t count;
};

// Opens the library once, resolves function `index`, stores it in its slot
// and returns it. A library or function that cannot be found ends the engine
// with exit code 3 and the reason on stderr, as a missing PDFium does.
void* kavro_lazy_bind(KavroLazyLibrary* library, std::uint32_t index);

}  // extern "C"
