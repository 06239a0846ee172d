// What cutting every page's resources to what it uses costs, as the number
// of pages grows: each page lists every picture and draws its own (a photo
// album as LibreOffice exports it), so every page takes resources of its
// own. Against reading what every page's content uses and nothing else, the
// floor of any way that must know what each page draws.
//   build/bench/used_resources_bench [PAGES...]     (default 100 1000 5000)
// Best of three rounds each, the model loaded anew before each round.
#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "pdf/content_use.h"
#include "pdf/objects.h"
#include "pdf/save/edit_stage.h"
#include "pdf/used_resources.h"
#include "pdf_builder.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Objects: the catalog, the page tree, the shared resources, then for each
// page its dictionary, its content and its picture.
std::string album(int pages) {
  std::vector<std::string> objects(3);
  std::string kids, pictures;
  for (int i = 0; i < pages; ++i) {
    const int page = 4 + 3 * i;
    kids += std::to_string(page) + " 0 R ";
    pictures += "/Im" + std::to_string(i) + " " + std::to_string(page + 2) + " 0 R ";
    const std::string content = "q 200 0 0 100 72 500 cm /Im" + std::to_string(i) + " Do Q BT ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 2 >>\nstream\nAB\nendstream");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects[2] = "<< /XObject << " + pictures + ">> >>";
  return kavro::test::build_pdf(objects);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {100, 1000, 5000};
  char dir_template[] = "/tmp/used-resources-bench-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string path = std::string(dir) + "/album.pdf";
  std::printf("%8s %14s %14s %8s\n", "pages", "cut (ms)", "read all (ms)", "ratio");
  for (const int pages : counts) {
    write_file(path, album(pages));
    double best_cut = 1e9, best_read = 1e9;
    for (int round = 0; round < 3; ++round) {
      auto doc = kavro::pdf::load_pdf_limited(path);
      if (!doc) return 1;
      const auto map = kavro::pdf::build_page_map(*doc);
      if (!map) return 1;
      auto start = std::chrono::steady_clock::now();
      for (const auto& ref : *map) {
        const auto content = kavro::pdf::page_content_data(kavro::pdf::object_at(*doc, ref), SIZE_MAX);
        if (kavro::pdf::content_use(content.value_or(std::string())).names[0].empty()) return 1;
      }
      best_read = std::min(best_read, seconds_since(start));
      start = std::chrono::steady_clock::now();
      if (!kavro::pdf::keep_used_resources(*doc)) return 1;
      best_cut = std::min(best_cut, seconds_since(start));
    }
    std::printf("%8d %14.1f %14.1f %8.2f\n", pages, best_cut * 1000, best_read * 1000, best_cut / best_read);
  }
  const std::string cleanup = std::string("rm -rf '") + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
