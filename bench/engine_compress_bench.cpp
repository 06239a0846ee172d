// Image compression through the real doc-engine, one engine per file as the
// application runs it.
//
//   engine_compress_bench STAGE_DIR LEVEL OUT_DIR FILE...
//     Opens each file and compresses it at LEVEL into the engine's private
//     directory; prints "<name> <before> <after> <ms> <peak resident KiB>"
//     (request to reply; the engine's peak over its whole run), and moves the
//     result to OUT_DIR/<name> for checking.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_client.h"

namespace {

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) bench::die("usage: engine_compress_bench STAGE_DIR LEVEL OUT_DIR FILE...");
  const std::string stage = argv[1];
  const std::string level = argv[2];
  const std::string out_dir = argv[3];
  for (int i = 4; i < argc; ++i) {
    char dir[] = "/tmp/kavro-compress-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) bench::die("mkdtemp");
    const std::string file = argv[i];
    const std::string dest = std::string(dir) + "/" + base_name(file);
    long peak = 0;
    std::string reply;
    double ms = 0;
    {
      bench::Engine engine(stage, dir);
      if (engine.request(bench::open_request(file)).second.rfind("{\"Opened\":", 0) != 0) bench::die("open " + file);
      const auto asked = bench::Clock::now();
      reply =
          engine.request("{\"Compress\":{\"level\":" + level + ",\"dest\":" + bench::json_string(dest) + "}}").second;
      ms = bench::ms_since(asked);
      peak = engine.finish().peak_kib;
    }
    unsigned long long before = 0, after = 0;
    if (std::sscanf(reply.c_str(), "{\"Sizes\":[%llu,%llu]}", &before, &after) != 2) bench::die(file + ": " + reply);
    std::rename(dest.c_str(), (out_dir + "/" + base_name(file)).c_str());
    std::printf("%s %llu %llu %.1f %ld\n", base_name(file).c_str(), before, after, ms, peak);
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  return 0;
}
