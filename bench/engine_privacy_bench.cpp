// The privacy report and cleaning through the real doc-engine, one engine
// per file as the application runs it.
//
//   engine_privacy_bench STAGE_DIR FILE...
//     Opens each file, asks for its report, then cleans it of everything;
//     prints "<name> <report ms> <report cpu ms> <report peak KiB> <pages
//     examined> <hits> <clean ms> <clean cpu ms> <clean peak KiB>" (wall time
//     from request to reply; processor time and peak of each engine over its
//     whole run, the opening included).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_client.h"

namespace {

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::die("usage: engine_privacy_bench STAGE_DIR FILE...");
  const std::string stage = argv[1];
  for (int i = 2; i < argc; ++i) {
    char dir[] = "/tmp/kavro-privacy-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) bench::die("mkdtemp");
    const std::string file = argv[i];
    double report_ms = 0, clean_ms = 0, report_cpu = 0, clean_cpu = 0;
    long report_peak = 0, clean_peak = 0;
    std::string report;
    {
      bench::Engine engine(stage, dir);
      if (engine.request(bench::open_request(file)).second.rfind("{\"Opened\":", 0) != 0) bench::die("open " + file);
      const auto asked = bench::Clock::now();
      report = engine.request("\"Privacy\"").second;
      report_ms = bench::ms_since(asked);
      const auto used = engine.finish();
      report_peak = used.peak_kib;
      report_cpu = used.cpu_ms;
    }
    if (report.rfind("{\"Privacy\":", 0) != 0) bench::die(file + ": " + report.substr(0, 200));
    {
      bench::Engine engine(stage, dir);
      if (engine.request(bench::open_request(file)).second.rfind("{\"Opened\":", 0) != 0) bench::die("open " + file);
      const std::string out = std::string(dir) + "/clean.pdf";
      const auto asked = bench::Clock::now();
      const std::string reply = engine
                                    .request(
                                        "{\"Sanitize\":{\"what\":[\"metadata\",\"appdata\",\"layers\",\"actions\","
                                        "\"authors\",\"attachments\","
                                        "\"thumbs\",\"exif\"],\"out\":" +
                                        bench::json_string(out) + "}}")
                                    .second;
      clean_ms = bench::ms_since(asked);
      const auto used = engine.finish();
      clean_peak = used.peak_kib;
      clean_cpu = used.cpu_ms;
      if (reply != "\"Done\"") bench::die(file + ": " + reply);
    }
    const bool partial = report.find("\"partial\":true") != std::string::npos;
    std::printf("%s %.1f %.1f %ld %s %zu %.1f %.1f %ld\n", base_name(file).c_str(), report_ms, report_cpu, report_peak,
                partial ? "400" : "all", count_of(report, "\"kind\":"), clean_ms, clean_cpu, clean_peak);
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  return 0;
}
