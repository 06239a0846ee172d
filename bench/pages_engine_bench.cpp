// One page-structure request through the real doc-engine, timed.
//
//   pages_engine_bench STAGE_DIR OUT_DIR SOURCE REQUEST
//     Starts an engine whose private directory is OUT_DIR, opens SOURCE, sends
//     REQUEST (a JSON body) and prints "<ms> <peak resident KiB> <reply>": the
//     time from request to reply, the engine's peak memory over its whole life.
#include <cstdio>
#include <string>

#include "engine_client.h"

int main(int argc, char** argv) {
  if (argc != 5) bench::die("usage: pages_engine_bench STAGE_DIR OUT_DIR SOURCE REQUEST");
  bench::Engine engine(argv[1], argv[2]);
  const auto opened = engine.request(bench::open_request(argv[3]));
  if (opened.second.rfind("{\"Opened\"", 0) != 0) bench::die("open: " + opened.second);
  const auto asked = bench::Clock::now();
  const auto reply = engine.request(argv[4]);
  const double ms = bench::ms_since(asked);
  const long peak = engine.finish().peak_kib;
  std::printf("%.1f %ld %s\n", ms, peak, reply.second.c_str());
  return 0;
}
