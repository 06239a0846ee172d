// Opening and first pages through the real doc-engine, each in an engine of
// its own, as the application starts one per document.
//
//   engine_open_bench STAGE_DIR replies OUT_DIR FILE...
//     Opens each file; writes the Opened (or Err) reply to OUT_DIR/<name>.reply
//     and prints "open <name> <ms>" (request to reply).
//   engine_open_bench STAGE_DIR first WIDTH FILE
//     Engine start, Open and the first page at WIDTH, then the engine ends:
//     prints "first <ms> <peak resident KiB> <CPU ms>" of the engine.
//   engine_open_bench STAGE_DIR opened FILE
//     Engine start and Open, then the engine ends: prints "opened <ms> <peak
//     resident KiB> <CPU ms> <pages>" of the engine.
//   engine_open_bench STAGE_DIR pdfium FILE
//     PDFium alone, in a process of its own started as the engine is: the
//     document opened and every page's size asked of PDFium; prints "list
//     <ms> <pages>" from that process, then "pdfium <ms> <peak resident KiB>
//     <CPU ms>" of it.
//   engine_open_bench STAGE_DIR quick FILE
//     The quick page-size reader alone, after PDFium opened the document:
//     prints "quick <ms> answered|gave-up <bytes read or parsed> <bytes
//     inflated> <objects parsed>".
//   engine_open_bench STAGE_DIR sizes FILE...
//     For each file PDFium opens: "sizes <name> <pages> answered|gave-up
//     same|DIFFERENT", whether the quick reader answered (whatever the page
//     count) and whether it and the engine's listing equal PDFium's.
//   engine_open_bench STAGE_DIR crafted DIR
//     Writes the hostile files of the page-size reader into DIR: count.pdf (a
//     root saying 100 pages over 1,000,000) and objstm.pdf (1,000 pages spread
//     over five object streams of some 60 MB each).
//   engine_open_bench STAGE_DIR run COMMAND ARGS...
//     Runs a peer program, its output thrown away, measured the same way:
//     prints "run <ms> <peak resident KiB> <CPU ms>".
//   engine_open_bench STAGE_DIR find QUERY FILE...
//     One whole-document FindAll per file: prints "<name>\t<Hits reply>".
//   engine_open_bench STAGE_DIR rerender FILE PAGE WIDTH...
//     Renders page PAGE (from 0) at each width in turn in one engine: prints
//     "render <width> <ms>" for each.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "engine_client.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/quick_sizes.h"
#include "pdf_builder.h"

namespace {

using bench::Clock;
using bench::die;
using bench::ms_since;

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string render_request(int page, int width) {
  return "{\"Render\":{\"index\":" + std::to_string(page) + ",\"width\":" + std::to_string(width) + "}}";
}

// A document opened by PDFium loaded into this process (once), as the engine
// opens it; nothing when PDFium refuses it.
std::optional<kavro::pdf::PdfiumDocument> open_in_process(const std::string& stage, const std::string& path) {
  static const bool loaded = [&] {
    std::string reason;
    if (!kavro::pdf::load_engine_library(stage + "/share/pdf-kavro/pdfium/libpdfium.so", reason)) die(reason);
    return true;
  }();
  (void)loaded;
  auto doc = kavro::pdf::open_with_pdfium(path, std::nullopt);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    die("usage: engine_open_bench STAGE_DIR replies|first|opened|pdfium|quick|sizes|crafted|find|rerender|run ...");
  const std::string stage = argv[1];
  const std::string mode = argv[2];
  char dir[] = "/tmp/kavro-open-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) die("mkdtemp");

  if (mode == "replies" && argc >= 5) {
    const std::string out_dir = argv[3];
    for (int i = 4; i < argc; ++i) {
      bench::Engine engine(stage, dir);
      const std::string file = argv[i];
      const auto asked = Clock::now();
      const auto reply = engine.request(bench::open_request(file));
      const double ms = ms_since(asked);
      std::ofstream(out_dir + "/" + base_name(file) + ".reply", std::ios::binary) << reply.second;
      std::printf("open %s %.3f\n", base_name(file).c_str(), ms);
    }
  } else if (mode == "first" && argc == 5) {
    const int width = std::atoi(argv[3]);
    const auto start = Clock::now();
    bench::Engine engine(stage, dir);
    const auto opened = engine.request(bench::open_request(argv[4]));
    if (opened.second.rfind("{\"Opened\":", 0) != 0) die("open: " + opened.second);
    const auto page = engine.request(render_request(0, width));
    if (page.first != 1) die("render: " + page.second);
    const auto used = engine.finish();
    std::printf("first %.3f %ld %.3f\n", ms_since(start), used.peak_kib, used.cpu_ms);
  } else if (mode == "opened" && argc == 4) {
    const auto start = Clock::now();
    bench::Engine engine(stage, dir);
    const auto opened = engine.request(bench::open_request(argv[3]));
    if (opened.second.rfind("{\"Opened\":", 0) != 0) die("open: " + opened.second);
    const auto used = engine.finish();
    const auto pages = std::count(opened.second.begin(), opened.second.end(), '[') - 1;
    std::printf("opened %.3f %ld %.3f %ld\n", ms_since(start), used.peak_kib, used.cpu_ms, static_cast<long>(pages));
  } else if (mode == "pdfium" && argc == 4) {
    // In a process of its own, started with the engine's allocator setting.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      std::string setting(kavro::app::kEngineMallocSetting);
      ::putenv(setting.data());
      ::execl("/proc/self/exe", argv[0], argv[1], "list", argv[3], nullptr);
      ::_exit(127);
    }
    const auto used = bench::Engine::wait_for(pid);
    std::printf("pdfium %.3f %ld %.3f\n", ms_since(start), used.peak_kib, used.cpu_ms);
  } else if (mode == "list" && argc == 4) {
    const auto start = Clock::now();
    const auto doc = open_in_process(stage, argv[3]);
    if (!doc) die("open failed");
    const auto sizes = kavro::pdf::pdfium_page_sizes(*doc);
    if (!sizes) die("sizes failed");
    std::printf("list %.3f %zu\n", ms_since(start), sizes->size());
  } else if (mode == "quick" && argc == 4) {
    const auto doc = open_in_process(stage, argv[3]);
    if (!doc) die("open failed");
    kavro::pdf::QuickSizesCost cost;
    const auto start = Clock::now();
    const auto sizes =
        kavro::pdf::quick_page_sizes(doc->file(), doc->file_length(), kavro::pdf::page_count(*doc), &cost);
    std::printf("quick %.3f %s %llu %llu %llu\n", ms_since(start), sizes ? "answered" : "gave-up",
                static_cast<unsigned long long>(cost.bytes), static_cast<unsigned long long>(cost.inflated),
                static_cast<unsigned long long>(cost.objects));
  } else if (mode == "sizes" && argc >= 4) {
    for (int i = 3; i < argc; ++i) {
      const auto doc = open_in_process(stage, argv[i]);
      if (!doc) continue;
      const auto quick = kavro::pdf::quick_page_sizes(doc->file(), doc->file_length(), kavro::pdf::page_count(*doc));
      const auto plain = kavro::pdf::pdfium_page_sizes(*doc);
      const auto listed = kavro::pdf::page_sizes(*doc);
      const bool same = plain.has_value() == listed.has_value() && (!plain || *plain == *listed) &&
                        (!quick || (plain && *quick == *plain));
      std::printf("sizes %s %d %s %s\n", base_name(argv[i]).c_str(), kavro::pdf::page_count(*doc),
                  quick ? "answered" : "gave-up", same ? "same" : "DIFFERENT");
    }
  } else if (mode == "crafted" && argc == 4) {
    const std::string out = argv[3];
    std::ofstream(out + "/count.pdf", std::ios::binary) << kavro::test::count_mismatch_pdf(100, 1'000'000);
    std::ofstream(out + "/objstm.pdf", std::ios::binary)
        << kavro::test::interleaved_object_streams_pdf(1000, 5, 60'000'000);
  } else if (mode == "run" && argc >= 4) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(argv[3], argv + 3);
      ::_exit(127);
    }
    const auto used = bench::Engine::wait_for(pid);
    std::printf("run %.3f %ld %.3f\n", ms_since(start), used.peak_kib, used.cpu_ms);
  } else if (mode == "find" && argc >= 5) {
    for (int i = 4; i < argc; ++i) {
      bench::Engine engine(stage, dir);
      const auto opened = engine.request(bench::open_request(argv[i]));
      if (opened.second.rfind("{\"Opened\":", 0) != 0) continue;  // skipped, as the folder search does
      const auto hits = engine.request("{\"FindAll\":{\"query\":" + bench::json_string(argv[3]) + "}}");
      std::printf("%s\t%s\n", base_name(argv[i]).c_str(), hits.second.c_str());
    }
  } else if (mode == "rerender" && argc >= 6) {
    bench::Engine engine(stage, dir);
    const auto opened = engine.request(bench::open_request(argv[3]));
    if (opened.second.rfind("{\"Opened\":", 0) != 0) die("open: " + opened.second);
    const int page = std::atoi(argv[4]);
    for (int i = 5; i < argc; ++i) {
      const int width = std::atoi(argv[i]);
      const auto asked = Clock::now();
      const auto image = engine.request(render_request(page, width));
      if (image.first != 1) die("render: " + image.second);
      std::printf("render %d %.3f\n", width, ms_since(asked));
    }
  } else {
    die("usage: engine_open_bench STAGE_DIR replies|first|opened|pdfium|quick|sizes|crafted|find|rerender|run ...");
  }
  const std::string cleanup = "rm -rf '" + std::string(dir) + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
