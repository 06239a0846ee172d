// The burning stage of redaction alone (terms, drawing, the burnt pages
// written to their own small file), against poppler rendering the same whole
// pages at the same resolution in the same run. The whole Save against mutool
// is redact_bench.sh.
//   build/bench/redact_bench FILE.pdf [FIRST_PAGE]
// One zone on each of 10 pages from FIRST_PAGE (counted from 1, default 1);
// three rounds, the best of each side reported with their ratio.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/engine_library.h"
#include "pdf/save/redact_render.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pdf [FIRST_PAGE]\n", argv[0]);
    return 2;
  }
  const std::string input = argv[1];
  const int first = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  std::string reason;
  if (!kavro::pdf::load_engine_library(std::string(KAVRO_STAGE_DIR) + "/share/pdf-kavro/pdfium/libpdfium.so", reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  char dir_template[] = "/tmp/redact-bench-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string out = std::string(dir) + "/out.pdf";

  std::vector<kavro::pdf::RedactZone> zones;
  for (int page = first - 1; page < first + 9; ++page) {
    zones.push_back({72, 100, 200, 40, static_cast<std::uint16_t>(page), false});
  }
  const std::string poppler = "pdftoppm -r 300 -f " + std::to_string(first) + " -l " + std::to_string(first + 9) +
                              " '" + input + "' '" + dir + "/page'";
  double best_redact = 1e9, best_poppler = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto terms = kavro::pdf::redact_by_rendering(input, out, zones);
    if (!terms) {
      std::fprintf(stderr, "redaction failed\n");
      return 1;
    }
    best_redact = std::min(best_redact, seconds_since(start));
    start = std::chrono::steady_clock::now();
    if (std::system(poppler.c_str()) != 0) return 1;
    best_poppler = std::min(best_poppler, seconds_since(start));
  }
  std::printf("burn 10 zones on 10 pages: %.3f s\npdftoppm -r 300, same pages: %.3f s\nratio: %.2f\n", best_redact,
              best_poppler, best_redact / best_poppler);
  struct stat in_info {
  }, out_info{};
  if (::stat(input.c_str(), &in_info) == 0 && ::stat(out.c_str(), &out_info) == 0) {
    std::printf("file: %lld bytes in, %lld bytes of burnt pages out\n", static_cast<long long>(in_info.st_size),
                static_cast<long long>(out_info.st_size));
  }
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
