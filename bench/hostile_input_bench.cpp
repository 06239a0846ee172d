// Crafted inputs through the real doc-engine, each on an engine of its own:
// what a hostile file costs before its answer. Every file is made here.
//
//   hostile_input_bench STAGE_DIR
//     Prints one line per case: the request, the file, the reply, the time
//     from request to reply (ms) and the engine's peak resident memory (MiB).
//     The image and text cases are meant to answer within a second and
//     100 MB. Of the office files: a chart whose axis overflows the
//     doubles, one grapheme cluster of 2.6 M combining marks, parts of
//     millions of small elements, which the XML reader reads as a stream,
//     and sheets whose whole width is merged over and over, which should
//     cost no more than a sheet merged once.
//
// Those office files on a busy 8-core machine (load about 25), before the
// axis was bounded, the shaping cut into pieces and the XML read as a
// stream, and after (ms, peak MiB):
//   chart of 1e308 and -1e308           no answer in 240 s       186     20
//   letter + 2.6 M marks (text)         no answer in 240 s    17,205    394
//   letter + 2.6 M marks (Word)         no answer in 240 s    13,100    488
//   50 MiB of <a/> shared strings       65,372   1,341           928    100
//   2 M shared strings                  25,524     684         1,281    152
//   slide of 100,000 shapes             11,306     103         1,212     46
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crafted_office.h"
#include "engine_client.h"
#include "jpeg_writer.h"
#include "png_chunks.h"
#include "zip_files.h"

namespace {

std::string to_pdf(const std::string& file, const std::string& dir) {
  return "{\"ToPdf\":{\"files\":[" + bench::json_string(file) + "],\"dest\":" + bench::json_string(dir + "/out.pdf") +
         ",\"lang\":\"fr\"}}";
}

std::string item(const std::string& file) {
  return "{\"path\":" + bench::json_string(file) + ",\"straighten\":true,\"rotate\":0}";
}

std::string preview(const std::string& file, const std::string&) {
  return "{\"PhotoPreview\":{\"item\":" + item(file) + ",\"mode\":\"gray\"}}";
}

std::string photos(const std::string& file, const std::string& dir) {
  return "{\"Photos\":{\"items\":[" + item(file) +
         "],\"mode\":\"gray\",\"ocr\":false,\"dest\":" + bench::json_string(dir + "/photos.pdf") + "}}";
}

struct Case {
  const char* name;
  std::string file;
  std::function<std::string(const std::string&, const std::string&)> request;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kavro::test;
  if (argc != 2) bench::die("usage: hostile_input_bench STAGE_DIR");
  const std::string stage = argv[1];
  char made[] = "/tmp/kavro-hostile-bench-XXXXXX";
  if (::mkdtemp(made) == nullptr) bench::die("mkdtemp");
  const std::string dir = made;

  // 60 bytes whose text chunk claims 2 GiB.
  const std::string png = dir + "/claims.png";
  bench::write_file(
      png, png_start(1, 1, 8, 2) + png_chunk("tEXt", "Comment", 0x7FFFFFFF) + png_finish(std::string("\0\1\2\3", 4)));
  // 4000 x 3000 pixels in 190 scans, each a pass over the whole image.
  const std::string scans = dir + "/scans.jpg";
  bench::write_file(scans, jpeg_with_scans(4000, 3000, progressive_script(1)));
  const std::size_t text_limit = 5 * 1024 * 1024;
  bench::write_file(dir + "/feeds.txt", std::string(text_limit, '\n'));
  std::string short_lines;
  for (int i = 0; i < 1'500'000; ++i) short_lines += "a\n";
  bench::write_file(dir + "/short-lines.txt", short_lines);
  std::string words;
  while (words.size() < text_limit) words += "word word word word word word word word word word word word\n";
  words.resize(text_limit);
  bench::write_file(dir + "/words.txt", words);
  const std::string stored = make_zip(dir, "stored.docx", {{"word/document.xml", "<w:document/>"}}, true);
  patch_central(stored, kZipCompressedSize, 50u << 20);
  patch_central(stored, kZipSize, 50u << 20);
  const std::string bomb = make_zip(dir, "bomb.docx", {{"word/document.xml", std::string(64u << 20, '\0')}});
  patch_central(bomb, kZipSize, 100);
  const std::string sheet = make_zip(
      dir, "sheet.xlsx", {{"xl/worksheets/sheet1.xml", "<worksheet>" + std::string(51u << 20, ' ') + "</worksheet>"}});

  bench::write_file(dir + "/long-cluster.txt", one_long_cluster(2'600'000));
  const std::string cluster_docx = long_cluster_document(dir, 2'600'000);
  const std::string chart = extreme_chart_workbook(dir);
  const std::string empty_elements = empty_elements_workbook(dir);
  const std::string many_strings = many_strings_workbook(dir);
  const std::string shapes = many_shapes_deck(dir, 100'000);
  const std::string merged_once = overlapping_merges_workbook(dir, "merged-once.xlsx", 1, 1);
  const std::string merged_over = overlapping_merges_workbook(dir, "merged-over.xlsx", 1, 10'000);
  const std::string merged_sheets = overlapping_merges_workbook(dir, "merged-sheets.xlsx", 70, 10'000);

  const std::vector<Case> cases{
      {"ToPdf, PNG text chunk claiming 2 GiB", png, to_pdf},
      {"PhotoPreview, the same PNG", png, preview},
      {"Photos, the same PNG", png, photos},
      {"ToPdf, progressive JPEG of 190 scans", scans, to_pdf},
      {"ToPdf, 5 MiB of line feeds", dir + "/feeds.txt", to_pdf},
      {"ToPdf, 3 MB of one-letter lines", dir + "/short-lines.txt", to_pdf},
      {"ToPdf, 5 MiB of words (1366 pages)", dir + "/words.txt", to_pdf},
      {"ToPdf, stored part claiming 50 MiB", stored, to_pdf},
      {"ToPdf, part inflating to 64 MiB", bomb, to_pdf},
      {"ToPdf, sheet of 51 MiB", sheet, to_pdf},
      {"ToPdf, chart of 1e308 and -1e308", chart, to_pdf},
      {"ToPdf, letter + 2.6 M marks (text)", dir + "/long-cluster.txt", to_pdf},
      {"ToPdf, letter + 2.6 M marks (Word)", cluster_docx, to_pdf},
      {"ToPdf, 50 MiB of <a/> shared strings", empty_elements, to_pdf},
      {"ToPdf, 2 M shared strings", many_strings, to_pdf},
      {"ToPdf, slide of 100,000 shapes", shapes, to_pdf},
      {"ToPdf, 6 x 16,384 cells merged once", merged_once, to_pdf},
      {"ToPdf, the same merged 10,000 times", merged_over, to_pdf},
      {"ToPdf, 70 sheets merged 10,000 times", merged_sheets, to_pdf},
  };
  std::printf("%-42s %-28s %10s %10s\n", "case", "reply", "ms", "peak MiB");
  for (const Case& c : cases) {
    char private_dir[] = "/tmp/kavro-hostile-engine-XXXXXX";
    if (::mkdtemp(private_dir) == nullptr) bench::die("mkdtemp");
    bench::Engine engine(stage, private_dir);
    const auto asked = bench::Clock::now();
    const std::string reply = engine.request(c.request(c.file, private_dir)).second;
    const double ms = bench::ms_since(asked);
    const long peak_kib = engine.finish().peak_kib;
    std::printf("%-42s %-28s %10.1f %10.1f\n", c.name, reply.substr(0, 28).c_str(), ms,
                static_cast<double>(peak_kib) / 1024.0);
    [[maybe_unused]] const int removed = std::system(("rm -rf '" + std::string(private_dir) + "'").c_str());
  }
  [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
