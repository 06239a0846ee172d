// Conversion to PDF through the real doc-engine: each input list converted
// twice by one engine, the first time on a fresh engine (cold: its start,
// fonts and decoders included) and the second time on the same engine (warm).
//
//   engine_convert_bench STAGE_DIR OUT_PDF FILE...
//     Prints "<cold ms> <warm ms> <peak resident KiB>" (the cold figure from
//     the engine's start, the warm one request to reply) and moves the result
//     to OUT_PDF.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_client.h"

int main(int argc, char** argv) {
  if (argc < 4) bench::die("usage: engine_convert_bench STAGE_DIR OUT_PDF FILE...");
  const std::string stage = argv[1];
  const std::string out = argv[2];
  std::string files;
  for (int i = 3; i < argc; ++i) files += (files.empty() ? "" : ",") + bench::json_string(argv[i]);
  char dir[] = "/tmp/kavro-convert-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) bench::die("mkdtemp");
  const std::string dest = std::string(dir) + "/out.pdf";
  const std::string request =
      "{\"ToPdf\":{\"files\":[" + files + "],\"dest\":" + bench::json_string(dest) + ",\"lang\":\"en\"}}";
  const auto started = bench::Clock::now();
  bench::Engine engine(stage, dir);
  std::string reply = engine.request(request).second;
  const double cold = bench::ms_since(started);
  if (reply != "\"Done\"") bench::die("cold: " + reply);
  const auto asked = bench::Clock::now();
  reply = engine.request(request).second;
  const double warm = bench::ms_since(asked);
  if (reply != "\"Done\"") bench::die("warm: " + reply);
  const long peak = engine.finish().peak_kib;
  std::rename(dest.c_str(), out.c_str());
  std::printf("%.1f %.1f %ld\n", cold, warm, peak);
  [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
