// ListAnnots, ListForms, SearchNotes and Outline on real documents: each
// reads and parses the whole file again, so the cost is per request.
// Files: the PDFs named in KAVRO_BENCH_PDFS (colon-separated paths), default
// a few documents of the benchmark corpus in /tmp/corpus/pdf.
// Peak memory: run one benchmark alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/listing.h"
#include "pdf/notes.h"
#include "pdf/outline.h"

namespace {

std::vector<std::string> bench_files() {
  const char* env = std::getenv("KAVRO_BENCH_PDFS");
  std::string list = env != nullptr ? env
                                    : "/tmp/corpus/pdf/fullrefman.pdf:/tmp/corpus/pdf/cplusplus.pdf:"
                                      "/tmp/corpus/pdf/notation.fr.pdf";
  std::vector<std::string> files;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) files.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

template <class F>
void register_for_each(const char* name, F run) {
  for (const std::string& file : bench_files()) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + base_name(file)).c_str(), [file,
                                                                                       run](benchmark::State& state) {
      std::size_t count = 0;
      for (auto _ : state) {
        auto result = run(file);
        if (!result) {
          state.SkipWithError("the reader failed");
          return;
        }
        count = result->size();
        benchmark::DoNotOptimize(result);
      }
      state.counters["items"] = static_cast<double>(count);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_for_each("ListAnnots", [](const std::string& f) { return kavro::pdf::list_annots(f); });
  register_for_each("ListForms", [](const std::string& f) { return kavro::pdf::list_forms(f); });
  register_for_each("Outline", [](const std::string& f) { return kavro::pdf::read_outline(f); });
  register_for_each("SearchNotes", [](const std::string& f) { return kavro::pdf::search_notes(f); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
