// One Protect or Unprotect through the real doc-engine, timed.
//
//   protect_engine_bench STAGE_DIR OUT_DIR SOURCE PASSWORD REQUEST
//     Starts an engine whose private directory is OUT_DIR, opens SOURCE (with
//     PASSWORD unless it is empty), sends REQUEST (a JSON body) and prints
//     "<ms> <peak resident KiB> <reply>": request to reply, and the engine's
//     peak memory over its whole life.
#include <cstdio>
#include <string>

#include "engine_client.h"

int main(int argc, char** argv) {
  if (argc != 6) bench::die("usage: protect_engine_bench STAGE_DIR OUT_DIR SOURCE PASSWORD REQUEST");
  bench::Engine engine(argv[1], argv[2]);
  const std::string password = argv[4];
  const std::string open = "{\"Open\":{\"path\":" + bench::json_string(argv[3]) +
                           ",\"password\":" + (password.empty() ? "null" : bench::json_string(password)) + "}}";
  const auto opened = engine.request(open);
  if (opened.second.rfind("{\"Opened\"", 0) != 0) bench::die("open: " + opened.second);
  const auto asked = bench::Clock::now();
  const auto reply = engine.request(argv[5]);
  const double ms = bench::ms_since(asked);
  const bench::Engine::Usage used = engine.finish();
  std::printf("%.1f %ld %s\n", ms, used.peak_kib, reply.second.c_str());
  return 0;
}
