// Text search over a 1,000-page document: the first search after opening
// (every page extracted) and the following ones (answered from the cache).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/search.h"
#include "pdf_builder.h"

namespace {

using kavro::pdf::PageTextCache;
using kavro::pdf::PdfiumDocument;

// Page count of the generated document, also reported as the "pages" counter of the cold
// benchmark.
constexpr int kPages = 1000;
constexpr int kLinesPerPage = 55;

// About 3,800 characters per page of plain French-looking prose; "Kavro"
// appears on roughly one line in nine.
std::string page_content(int page) {
  static const char* const words[] = {"le",    "document",  "contient", "des", "pages", "avec",    "du",   "texte",
                                      "Kavro", "une",       "ligne",    "de",  "mots",  "simples", "pour", "mesurer",
                                      "la",    "recherche", "rapide",   "et",  "lente", "chaque",  "page", "porte"};
  constexpr unsigned count = sizeof words / sizeof words[0];
  // Each page has its own fixed seed, so every run searches the same text. The xorshift below
  // would stay at zero forever if started there; for pages 0 to 999 the sum neither wraps nor
  // reaches zero.
  unsigned state = 2463534242u + static_cast<unsigned>(page) * 7919u;
  std::string content;
  for (int line = 0; line < kLinesPerPage; ++line) {
    std::string text;
    // The length is tested before a word is added, so a line ends at 70 characters or slightly
    // more, never in the middle of a word.
    while (text.size() < 70) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      if (!text.empty()) text += ' ';
      text += words[state % count];
    }
    content += kavro::test::text_at(40, static_cast<float>(760 - line * 13), 9, text);
  }
  return content;
}

// The file is built on the first call and shared by both benchmarks; later calls return the same
// path, which main also uses to delete it.
const std::string& document_path() {
  static const std::string path = [] {
    char dir[] = "/tmp/kavro-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    std::vector<kavro::test::PageSpec> pages(kPages);
    for (int i = 0; i < kPages; ++i) pages[static_cast<std::size_t>(i)].content = page_content(i);
    const std::string file = std::string(dir) + "/long.pdf";
    std::ofstream(file, std::ios::binary) << kavro::test::simple_pdf(pages);
    return file;
  }();
  return path;
}

// The outcome of the single attempt is kept, so after a failure the other benchmark skips too,
// without trying again or repeating the message.
bool load_library() {
  static const bool loaded = [] {
    std::string reason;
    if (kavro::pdf::load_engine_library(std::string(KAVRO_STAGE_DIR) + "/share/pdf-kavro/pdfium/libpdfium.so",
                                        reason)) {
      return true;
    }
    std::fprintf(stderr, "%s\n", reason.c_str());
    return false;
  }();
  return loaded;
}

std::optional<PdfiumDocument> open_document() {
  auto doc = kavro::pdf::open_with_pdfium(document_path(), std::nullopt);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The first search after opening: every page is extracted, lower-cased and stored.
void BM_FindAllCold(benchmark::State& state) {
  if (!load_library()) return state.SkipWithError("PDFium not loaded");
  std::uint64_t hits = 0;
  for (auto _ : state) {
    // Opening the document is left out of the measured time.
    state.PauseTiming();
    auto doc = open_document();
    if (!doc) return state.SkipWithError("open failed");
    // A new cache in each iteration keeps the search cold; one declared outside the loop would
    // make every pass after the first a warm one.
    PageTextCache cache;
    state.ResumeTiming();
    const auto result = kavro::pdf::find_all(*doc, cache, "kavro");
    // Reset so that the counter holds the hits of one search, not the sum over the iterations.
    hits = 0;
    for (const auto& [page, count] : result.items) hits += count;
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    doc.reset();  // release PDFium's per-page memory outside the timing
    state.ResumeTiming();
  }
  state.counters["pages"] = kPages;
  state.counters["hits"] = static_cast<double>(hits);
}

// Later searches (a longer query as the user types) read the stored texts.
void BM_FindAllWarm(benchmark::State& state) {
  if (!load_library()) return state.SkipWithError("PDFium not loaded");
  auto doc = open_document();
  if (!doc) return state.SkipWithError("open failed");
  PageTextCache cache;
  // This untimed search fills the cache, so the loop measures only searches over stored texts.
  kavro::pdf::find_all(*doc, cache, "k");
  std::size_t bytes = 0;
  for (const auto& text : cache.pages) bytes += text ? text->size() : 0;
  const char* const queries[] = {"ka", "kav", "kavr", "kavro", "recherche rapide"};
  std::size_t next = 0;
  for (auto _ : state) {
    // The queries are taken in turn, the sixth iteration starting again with "ka"; the 5 must
    // match the length of the array.
    const auto result = kavro::pdf::find_all(*doc, cache, queries[next++ % 5]);
    benchmark::DoNotOptimize(result);
  }
  state.counters["cached_bytes"] = static_cast<double>(bytes);
  // Each iteration counts as one pass over all the cached text, which makes the reported rate
  // cached bytes searched per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// The fixed count bounds the untimed work, since every iteration opens the document again.
BENCHMARK(BM_FindAllCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindAllWarm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string& path = document_path();
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
  return 0;
}
