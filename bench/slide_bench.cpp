// One presentation converted to PDF in process, the way the engine's ToPdf
// arm does it; bench/slide_bench.sh times whole runs of it beside LibreOffice.
//
//   slide_bench IN.pptx OUT.pdf
#include <cstdio>
#include <string>

#include "convert/to_pdf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: slide_bench IN.pptx OUT.pdf\n");
    return 2;
  }
  const auto done = kavro::convert::files_to_pdf({argv[1]}, argv[2], "fr");
  if (!done) {
    std::fprintf(stderr, "slide_bench: conversion failed (%s)\n",
                 std::string(kavro::ipc::wire_code(done.error().code)).c_str());
    return 1;
  }
  return 0;
}
