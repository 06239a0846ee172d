// Renders every page of one PDF through the real doc-engine, as the page view
// does: one Render request per page at a fixed width, timed from the request
// to the last byte of the JPEG reply.
//
//   engine_render_bench STAGE_DIR WIDTH FILE.pdf [OUT_DIR]
//
// Prints "open <ms>", then "page <n> <ms> <bytes>" per page (n from 1), then
// "total <ms>" (start of the engine to the last reply). With OUT_DIR the
// JPEGs are kept as OUT_DIR/e-<n>.jpg.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine_client.h"

using bench::Clock;
using bench::die;
using bench::ms_since;

int main(int argc, char** argv) {
  if (argc < 4) die("usage: engine_render_bench STAGE_DIR WIDTH FILE.pdf [OUT_DIR]");
  const std::string stage = argv[1];
  const int width = std::atoi(argv[2]);
  const std::string file = argv[3];
  const std::string out_dir = argc > 4 ? argv[4] : "";

  char dir[] = "/tmp/kavro-render-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) die("mkdtemp");

  const auto start = Clock::now();
  {
    bench::Engine engine(stage, dir);
    const auto opened = engine.request(bench::open_request(file));
    if (opened.second.rfind("{\"Opened\":", 0) != 0) die("open: " + opened.second);
    std::printf("open %.3f\n", ms_since(start));
    const int pages = bench::page_count_of(opened.second);

    for (int page = 0; page < pages; ++page) {
      const auto asked = Clock::now();
      const auto reply = engine.request("{\"Render\":{\"index\":" + std::to_string(page) +
                                        ",\"width\":" + std::to_string(width) + "}}");
      const double ms = ms_since(asked);
      if (reply.first != 1) die("page " + std::to_string(page + 1) + ": " + reply.second);
      std::printf("page %d %.3f %zu\n", page + 1, ms, reply.second.size());
      if (!out_dir.empty()) {
        std::ofstream(out_dir + "/e-" + std::to_string(page + 1) + ".jpg", std::ios::binary) << reply.second;
      }
    }
    engine.request("\"Close\"");
  }
  std::printf("total %.3f\n", ms_since(start));
  const std::string cleanup = "rm -rf '" + std::string(dir) + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
