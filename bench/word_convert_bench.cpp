// Word documents to PDF through the converter, in process: each file given
// on the command line is converted `rounds` times and the median printed.
//
//   word_convert_bench [--rounds N] OUT_DIR FILE.docx...
//
// Prints one line per file: name, pages, median milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/converters.h"
#include "convert/pdfout/page_builder.h"

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--rounds") {
    rounds = std::max(1, std::stoi(args[1]));
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: word_convert_bench [--rounds N] OUT_DIR FILE.docx...\n");
    return 2;
  }
  const std::string out_dir = args[0];
  int failures = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& file = args[i];
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const std::string pdf = out_dir + "/" + name + ".pdf";
    std::vector<double> times;
    std::size_t pages = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      kavro::convert::PdfOutput output;
      const auto converted = kavro::convert::convert_docx(output, file);
      const auto finished = converted ? kavro::convert::finish_output(output, pdf) : converted;
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!finished) {
        std::fprintf(stderr, "%s: conversion failed\n", name.c_str());
        ++failures;
        break;
      }
      pages = output.page_count();
    }
    std::sort(times.begin(), times.end());
    std::printf("%s\t%zu\t%.1f\n", name.c_str(), pages, times[times.size() / 2]);
  }
  return failures == 0 ? 0 : 1;
}
