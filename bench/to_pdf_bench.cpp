// One office file converted to PDF in process, the way the engine's ToPdf arm
// does it; bench/slide_bench.sh and bench/sheet_bench.sh time whole runs of
// it beside LibreOffice.
//
//   to_pdf_bench IN OUT.pdf
#include <cstdio>
#include <string>

#include "convert/to_pdf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: to_pdf_bench IN OUT.pdf\n");
    return 2;
  }
  const auto done = kavro::convert::files_to_pdf({argv[1]}, argv[2], "fr");
  if (!done) {
    std::fprintf(stderr, "to_pdf_bench: conversion failed (%s)\n",
                 std::string(kavro::ipc::wire_code(done.error().code)).c_str());
    return 1;
  }
  return 0;
}
