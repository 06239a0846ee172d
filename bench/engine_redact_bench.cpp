// Redaction through the real doc-engine: every hit of WORD (letter case
// ignored) on the first PAGES pages that have one becomes a black zone over
// the word, as find-and-redact makes them, and one Save burns them all.
//
//   engine_redact_bench STAGE FILE OUT_DIR WORD PAGES
//     Prints "<save ms> <peak KiB> <output bytes> <zones> <zone pages> <cpu
//     ms>" (the engine's peak and its user and system time include its Open:
//     on a busy machine its time counts what it did, not what it waited)
//     and leaves OUT_DIR/saved.pdf,
//     OUT_DIR/pages.txt (the zone pages counted from 1, one a line) and
//     OUT_DIR/mutool.js, a script for `mutool run mutool.js FILE OUT` that
//     applies the same zones with mutool.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "engine_client.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/save/zones.h"
#include "pdf/text.h"

namespace {

// The zones over each hit, on the displayed page (top-left origin, points).
std::vector<kavro::pdf::RedactZone> zones_of(const std::string& file, const std::string& word, int wanted_pages) {
  std::string reason;
  if (!kavro::pdf::load_engine_library(std::string(KAVRO_STAGE_DIR) + "/share/pdf-kavro/pdfium/libpdfium.so", reason)) {
    bench::die(reason);
  }
  auto doc = kavro::pdf::open_with_pdfium(file, std::nullopt);
  if (!doc) bench::die("cannot open " + file);
  const std::string wanted = kavro::base::lower_case(word);
  std::vector<kavro::pdf::RedactZone> zones;
  int pages = 0;
  for (std::uint16_t page = 0; page < kavro::pdf::page_count(*doc) && pages < wanted_pages; ++page) {
    auto chars = kavro::pdf::read_page_chars(*doc, page, 5'000'000);
    if (!chars) continue;
    // One lower-cased text, and the character each of its bytes came from.
    std::string text;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < chars->size(); ++i) {
      const std::string lowered = kavro::base::lower_case((*chars)[i].c);
      text += lowered;
      from.insert(from.end(), lowered.size(), i);
    }
    bool hit = false;
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + wanted.size())) {
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (std::size_t i = from[at]; i <= from[at + wanted.size() - 1]; ++i) {
        const auto& c = (*chars)[i];
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x + c.w), y1 = std::max(y1, c.y + c.h);
      }
      zones.push_back({x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2, page, false});
      hit = true;
    }
    pages += hit ? 1 : 0;
  }
  return zones;
}

// The same zones as Redact annotations applied page by page (black boxes,
// images cut where they meet a zone), the unused objects left out.
std::string mutool_script(const std::vector<kavro::pdf::RedactZone>& zones) {
  std::string js = "var doc = new PDFDocument(scriptArgs[0]);\nvar zones = [\n";
  for (const auto& z : zones) {
    js += "[" + std::to_string(z.page) + "," + std::to_string(z.x) + "," + std::to_string(z.y) + "," +
          std::to_string(z.x + z.w) + "," + std::to_string(z.y + z.h) + "],\n";
  }
  js +=
      "];\n"
      "var page = null, at = -1;\n"
      "for (var i = 0; i < zones.length; ++i) {\n"
      "  var z = zones[i];\n"
      "  if (z[0] != at) { if (page) page.applyRedactions(true, 2); page = doc.loadPage(z[0]); at = z[0]; }\n"
      "  page.createAnnotation('Redact').setRect([z[1], z[2], z[3], z[4]]);\n"
      "}\n"
      "if (page) page.applyRedactions(true, 2);\n"
      "doc.save(scriptArgs[1], 'garbage');\n";
  return js;
}

std::string zones_json(const std::vector<kavro::pdf::RedactZone>& zones) {
  std::string add = "[";
  for (const auto& z : zones) {
    add += add.size() > 1 ? "," : "";
    add += R"({"k":"rd","page":)" + std::to_string(z.page) + R"(,"x":)" + std::to_string(z.x) + R"(,"y":)" +
           std::to_string(z.y) + R"(,"w":)" + std::to_string(z.w) + R"(,"h":)" + std::to_string(z.h) +
           R"(,"mode":"black"})";
  }
  return add + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) bench::die("usage: engine_redact_bench STAGE FILE OUT_DIR WORD PAGES");
  const std::string stage = argv[1], file = argv[2], out_dir = argv[3], word = argv[4];
  const auto zones = zones_of(file, word, std::atoi(argv[5]));
  if (zones.empty()) bench::die("no hit of " + word);
  std::ofstream(out_dir + "/mutool.js") << mutool_script(zones);
  std::vector<std::uint16_t> pages;
  std::ofstream listed(out_dir + "/pages.txt");
  for (const auto& z : zones) {
    if (!pages.empty() && pages.back() == z.page) continue;
    pages.push_back(z.page);
    listed << z.page + 1 << "\n";
  }

  const bench::SaveRun run = bench::save_with(stage, file, out_dir, zones_json(zones));
  std::printf("%.1f %ld %lld %zu %zu %.1f\n", run.ms, run.peak_kib, run.bytes, zones.size(), pages.size(), run.cpu_ms);
  return 0;
}
