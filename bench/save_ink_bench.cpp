// Saving many pen strokes through the real doc-engine: one Save of STROKES
// pen items of POINTS points each (every other item with pressure) onto a
// one-page document.
//
//   save_ink_bench STAGE_DIR [STROKES [POINTS]]
//     prints "save <strokes>x<points> <ms> in <bytes> out <bytes> growth <bytes per point> peak <KiB>"
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine_client.h"
#include "pdf_builder.h"

namespace {

using bench::Clock;
using bench::die;

long long file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) die("no file " + path);
  return static_cast<long long>(info.st_size);
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) die("write " + path);
  std::fclose(file);
}

// A wavy stroke across the page; the coordinates carry a few decimals, as
// pointer input does.
std::string pen_item(int stroke, int points) {
  std::string item = "{\"k\":\"pen\",\"page\":0,\"pts\":[";
  std::string pressure;
  for (int i = 0; i < points; ++i) {
    const double x = 20 + 570.0 * i / points;
    const double y = 20 + (stroke % 700) + 15 * std::sin(i * 0.1 + stroke);
    char point[64];
    std::snprintf(point, sizeof point, "%s[%.2f,%.2f]", i ? "," : "", x, y);
    item += point;
    char level[32];
    std::snprintf(level, sizeof level, "%s%.3f", i ? "," : "", 0.5 + 0.4 * std::sin(i * 0.05));
    pressure += level;
  }
  item += "],\"color\":\"#1a4dcc\",\"width\":2.5,\"opacity\":1,\"pressure\":[";
  if (stroke % 2 == 0) item += pressure;
  return item + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: save_ink_bench STAGE_DIR [STROKES [POINTS]]");
  const std::string stage = argv[1];
  const int strokes = argc > 2 ? std::stoi(argv[2]) : 1000;
  const int points = argc > 3 ? std::stoi(argv[3]) : 200;
  char dir[] = "/tmp/kavro-ink-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) die("mkdtemp");
  const std::string in = std::string(dir) + "/in.pdf";
  const std::string out = std::string(dir) + "/out.pdf";
  write_file(in, kavro::test::simple_pdf({kavro::test::PageSpec{}}));

  std::string save = "{\"Save\":{\"out\":" + bench::json_string(out) + ",\"add\":[";
  for (int s = 0; s < strokes; ++s) save += (s ? "," : "") + pen_item(s, points);
  save += "],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[]}}";

  bench::Engine engine(stage, dir);
  const auto opened = engine.request(bench::open_request(in));
  if (opened.second.find("Opened") == std::string::npos) die("open: " + opened.second);
  const auto start = Clock::now();
  const auto reply = engine.request(save);
  const double ms = bench::ms_since(start);
  if (reply.second.find("Err") != std::string::npos) die("save: " + reply.second);
  const long peak = engine.finish().peak_kib;
  const long long before = file_size(in);
  const long long after = file_size(out);
  std::printf("save %dx%d %.0f ms in %lld out %lld growth %.1f bytes per point peak %ld KiB request %zu bytes\n",
              strokes, points, ms, before, after,
              static_cast<double>(after - before) / (static_cast<double>(strokes) * points), peak, save.size());
  return 0;
}
