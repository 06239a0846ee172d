// Font services: building the registry, scanning this machine's system
// fonts, and setting 10,000 characters of mixed text (Latin with accents and
// ligatures, Greek, Hebrew) in embedded fonts: runs, shaping, subsets and the
// composite-font objects. Cold: a new registry (fonts read, caches empty);
// warm: the same registry again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fonts/registry.h"
#include "fonts/subset.h"
#include "fonts/system_fonts.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"
#include "pdf_builder.h"

namespace {

using namespace kavro;

std::string fonts_dir() { return std::string(KAVRO_STAGE_DIR) + "/share/pdf-kavro/fonts"; }

std::vector<std::string> fallback_paths() {
  return std::vector<std::string>(std::begin(fonts::kFallbackFontPaths), std::end(fonts::kFallbackFontPaths));
}

// Lines of about 60 characters, 10,000 characters in all, no two lines alike.
std::vector<std::string> mixed_lines() {
  static const char* const words[] = {"le",     "cœur",     "déjà", "évalué", "office", "efficace", "à",
                                      "Ωμέγα",  "κόσμος",   "שלום", "עולם",   "garçon", "naïve",    "fiable",
                                      "façade", "Καλημέρα", "ספר",  "über",   "Zürich", "crème",    "affiche"};
  constexpr unsigned count = sizeof words / sizeof words[0];
  // The fixed seed makes every run set the same text, so timings can be compared between runs. It
  // must not be zero, because the shifts and XORs below would then give zero forever.
  unsigned state = 2463534242u;
  std::vector<std::string> lines;
  std::size_t total = 0;
  while (total < 10'000) {
    std::string line;
    std::size_t chars = 0;
    // The limits are tested before a word is added, so a line may pass 60: at 59 characters, an
    // eight-letter word and its space bring it to 68. In the same way the total may end a few
    // characters above 10,000.
    while (chars < 60 && total + chars < 10'000) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const std::string word = words[state % count];
      line += word + " ";
      // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "cœur" has
      // five bytes but adds 4, and the space after it makes 5.
      for (const char c : word) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      ++chars;
    }
    total += chars;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The loader takes a path, so the one-page PDF goes through a file, overwritten on each call.
// set_text calls this once per pass, so the write and the load are part of the shaping times.
pdf::PdfObjects blank_document() {
  const std::string path = "/tmp/kavro-fonts-bench.pdf";
  FILE* file = std::fopen(path.c_str(), "wb");
  const std::string bytes =
      test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  auto doc = pdf::load_pdf_limited(path);
  if (!doc) std::abort();
  return std::move(*doc);
}

// Splits each line into runs of one font, shapes them and collects the glyphs used, then embeds
// the subsets in a blank document. Returns the number of glyphs shaped, repeats included.
std::size_t set_text(fonts::FontRegistry& registry, const std::vector<std::string>& lines) {
  const auto requested = registry.resolve_font("carlito", false, false, {});
  fonts::FontSubsets subsets;
  std::size_t glyphs = 0;
  for (const auto& line : lines) {
    for (const auto& run : registry.split_font_runs(line, requested, false, false)) {
      if (!run.font) continue;
      for (const auto& glyph : registry.shape_run(*run.font, run.text)) {
        // Every glyph must be recorded before prepare_embedding, which works from these subsets.
        fonts::record_glyph(subsets, *run.font, glyph);
        ++glyphs;
      }
    }
  }
  const auto prepared = fonts::prepare_embedding(registry, subsets);
  auto doc = blank_document();
  benchmark::DoNotOptimize(pdf::embed_font(prepared, doc));
  return glyphs;
}

void BM_BuildRegistry(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop, so the registry's construction and destruction are both timed.
    fonts::FontRegistry registry({fonts_dir()}, fallback_paths());
    benchmark::DoNotOptimize(registry.entry_count());
  }
}
BENCHMARK(BM_BuildRegistry)->Unit(benchmark::kMicrosecond);

void BM_ScanSystemFonts(benchmark::State& state) {
  std::size_t faces = 0;
  for (auto _ : state) faces = fonts::scan_system_fonts(fonts::system_font_roots()).size();
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_ScanSystemFonts)->Unit(benchmark::kMillisecond);

void BM_ShapeAndEmbed10kCold(benchmark::State& state) {
  const auto lines = mixed_lines();
  std::size_t glyphs = 0;
  for (auto _ : state) {
    fonts::FontRegistry registry({fonts_dir()}, fallback_paths());
    glyphs = set_text(registry, lines);
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_ShapeAndEmbed10kCold)->Unit(benchmark::kMillisecond);

void BM_ShapeAndEmbed10kWarm(benchmark::State& state) {
  const auto lines = mixed_lines();
  fonts::FontRegistry registry({fonts_dir()}, fallback_paths());
  // This untimed pass fills the registry's caches before the loop starts. The subsets and the
  // document are still made anew in each timed pass.
  set_text(registry, lines);
  for (auto _ : state) benchmark::DoNotOptimize(set_text(registry, lines));
}
BENCHMARK(BM_ShapeAndEmbed10kWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
