// Saving edits through the real engine: one highlight, or many pen strokes,
// written into a document. Prints "<save ms> <peak KiB> <output bytes>" for
// one Save request (the engine's peak includes its Open).
//
//   engine_save_bench STAGE FILE OUT_DIR highlight
//   engine_save_bench STAGE FILE OUT_DIR pen STROKES POINTS
#include <string>

#include "engine_client.h"

namespace {

std::string highlight() { return R"([{"k":"hl","page":0,"x":72,"y":72,"w":200,"h":14,"color":"#ffd60a"}])"; }

std::string pen_strokes(int strokes, int points) {
  std::string add = "[";
  for (int s = 0; s < strokes; ++s) {
    add += s ? "," : "";
    add += R"({"k":"pen","page":)" + std::to_string(s % 4) + R"(,"pts":[)";
    for (int p = 0; p < points; ++p) {
      add += p ? "," : "";
      add += "[" + std::to_string(50 + p * 2) + "," + std::to_string(100 + (s % 600) + (p % 7)) + "]";
    }
    add += R"(],"color":"#1a1a1a","width":2,"opacity":1,"pressure":[]})";
  }
  return add + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) bench::die("usage: engine_save_bench STAGE FILE OUT_DIR highlight|pen [STROKES POINTS]");
  const std::string stage = argv[1], file = argv[2], out_dir = argv[3], mode = argv[4];
  const std::string add =
      mode == "pen" && argc >= 7 ? pen_strokes(std::atoi(argv[5]), std::atoi(argv[6])) : highlight();
  const bench::SaveRun run = bench::save_with(stage, file, out_dir, add);
  std::printf("%.1f %ld %lld\n", run.ms, run.peak_kib, run.bytes);
  return 0;
}
