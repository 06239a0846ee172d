// PDF to Word, Excel or PowerPoint through the real doc-engine, one engine per
// run as the application runs it.
//
//   engine_export_bench STAGE_DIR KIND OUT FILE
//     Opens FILE, converts it to KIND into the engine's private directory and
//     moves the result to OUT; prints "<ms> <peak resident KiB>" (request to
//     reply; the engine's peak over its whole run).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_client.h"

int main(int argc, char** argv) {
  if (argc != 5) bench::die("usage: engine_export_bench STAGE_DIR KIND OUT FILE");
  const std::string stage = argv[1], kind = argv[2], out = argv[3], file = argv[4];
  char dir[] = "/tmp/kavro-export-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) bench::die("mkdtemp");
  const std::string dest = std::string(dir) + "/out." + kind;
  double ms = 0;
  long peak = 0;
  {
    bench::Engine engine(stage, dir);
    if (engine.request(bench::open_request(file)).second.rfind("{\"Opened\":", 0) != 0) bench::die("open " + file);
    const auto asked = bench::Clock::now();
    const std::string reply = engine
                                  .request("{\"FromPdf\":{\"kind\":" + bench::json_string(kind) +
                                           ",\"dest\":" + bench::json_string(dest) + "}}")
                                  .second;
    ms = bench::ms_since(asked);
    if (reply != "\"Done\"") bench::die(file + ": " + reply);
    peak = engine.finish().peak_kib;
  }
  if (std::rename(dest.c_str(), out.c_str()) != 0) bench::die("rename " + out);
  std::printf("%.1f %ld\n", ms, peak);
  [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
