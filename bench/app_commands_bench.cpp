// The application's commands timed through its dispatcher, with the staged
// doc-engine.
//
//   app_commands_bench render FILE.pdf WIDTH PAGES
//     For each of the first PAGES pages: render_page through the dispatcher
//     (arguments, task thread, document look-up, ticket, lock, exchange,
//     reply) against the bare exchange with the same engine, each nine times
//     after a warm-up render. Prints the medians per page and their sums;
//     the difference is what the command layer adds to the engine's work.
//
//   app_commands_bench render-fake FAKE_ENGINE BYTES COUNT
//     The same against a stand-in engine that answers every Render at once
//     with BYTES raw bytes: the command layer's own cost, without the noise
//     of real rendering. Prints the median command and exchange times.
//
//   app_commands_bench folder DIR QUERY [RUNS]
//     search_folder over DIR, RUNS times (default 3). Prints each run's time
//     and the matches of the last run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/client/engine_request.h"
#include "app/commands/driver.h"
#include "app/state/documents.h"
#include "ipc/json_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using kavro::app::CommandDriver;
using kavro::app::CommandReply;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "app_commands_bench: %s\n", why.c_str());
  std::exit(1);
}

void set_engine(CommandDriver& driver) {
  const std::string stage = KAVRO_STAGE_DIR;
  driver.state().engine_exe.set(stage + "/bin/doc-engine");
  driver.state().pdfium_dir.set(stage + "/share/pdf-kavro/pdfium");
}

int bench_render(const std::string& file, int width, int pages) {
  CommandDriver driver;
  set_engine(driver);
  driver.desktop().choose_open(file);
  const auto opened = driver.run("open_pdf", R"({"password":null,"retry":false,"found":null,"recent":null})");
  if (!opened || opened->kind != CommandReply::Kind::json) die("open_pdf: " + (opened ? opened->body : ""));
  auto handle = kavro::app::find_document(driver.state(), 1);
  if (!handle) die("no document");

  const auto exchange = [&](std::uint16_t page) {
    auto entry = (*handle)->lock();
    const auto start = Clock::now();
    auto reply = kavro::app::engine_request(**entry, kavro::ipc::req::Render{page, width}, 30);
    const double ms = ms_since(start);
    if (!reply || !std::holds_alternative<kavro::app::reply::Bytes>(*reply)) die("Render failed");
    return ms;
  };
  std::uint64_t req = 0;
  const auto command = [&](std::uint16_t page) {
    const std::string args = R"({"docId":1,"index":)" + std::to_string(page) + R"(,"widthPx":)" +
                             std::to_string(width) + R"(,"req":)" + std::to_string(++req) + "}";
    const auto start = Clock::now();
    const auto reply = driver.run("render_page", args);
    const double ms = ms_since(start);
    if (!reply || reply->kind != CommandReply::Kind::bytes) die("render_page: " + (reply ? reply->body : ""));
    return ms;
  };

  double command_total = 0;
  double exchange_total = 0;
  std::printf("page command_ms exchange_ms overhead_ms\n");
  for (int p = 0; p < pages; ++p) {
    const auto page = static_cast<std::uint16_t>(p);
    exchange(page);  // the page's first render loads it in the engine
    std::vector<double> by_command, by_exchange;
    for (int run = 0; run < 9; ++run) {
      // Alternating which goes first evens out what one leaves the other.
      if (run % 2 == 0) {
        by_command.push_back(command(page));
        by_exchange.push_back(exchange(page));
      } else {
        by_exchange.push_back(exchange(page));
        by_command.push_back(command(page));
      }
    }
    const double c = median(by_command);
    const double e = median(by_exchange);
    command_total += c;
    exchange_total += e;
    std::printf("%d %.3f %.3f %.3f\n", p + 1, c, e, c - e);
  }
  std::printf("total command %.1f ms, exchange %.1f ms, overhead %.1f ms (%.3f ms per page)\n", command_total,
              exchange_total, command_total - exchange_total, (command_total - exchange_total) / pages);
  return 0;
}

int bench_render_fake(const std::string& fake, int bytes, int count) {
  CommandDriver driver;
  std::string script;
  for (int i = 0; i < 2 * count + 2; ++i) script += "raw=" + std::to_string(bytes) + ";";
  driver.state().engine_exe.set(fake);
  driver.state().pdfium_dir.set(script);
  auto engine = kavro::app::spawn_engine(fake, script);
  if (!engine) die("spawn");
  engine->page_total = 1;
  auto admission = driver.state().admit_document("/bench.pdf");
  if (!admission) die("admit");
  auto shared = std::make_shared<kavro::app::Locked<kavro::app::EngineProcess>>(std::in_place, std::move(*engine));
  if (!driver.state().register_document(std::move(*admission), 1, shared)) die("register");

  std::vector<double> by_command, by_exchange;
  for (int i = 0; i < count; ++i) {
    {
      auto entry = shared->lock();
      const auto start = Clock::now();
      auto reply = kavro::app::engine_request(**entry, kavro::ipc::req::Render{0, 800}, 30);
      by_exchange.push_back(ms_since(start));
      if (!reply) die("exchange");
    }
    const std::string args = R"({"docId":1,"index":0,"widthPx":800,"req":)" + std::to_string(i) + "}";
    const auto start = Clock::now();
    const auto reply = driver.run("render_page", args);
    by_command.push_back(ms_since(start));
    if (!reply || reply->kind != CommandReply::Kind::bytes) die("render_page: " + (reply ? reply->body : ""));
  }
  const double c = median(by_command);
  const double e = median(by_exchange);
  std::printf("%d bytes: command %.3f ms, exchange %.3f ms, command layer %.3f ms (medians of %d)\n", bytes, c, e,
              c - e, count);
  return 0;
}

int bench_folder(const std::string& dir, const std::string& query, int runs) {
  CommandDriver driver;
  set_engine(driver);
  std::string args = R"({"query":)";
  kavro::ipc::append_json_string(args, query);
  args += "}";
  std::string last;
  for (int run = 0; run < runs; ++run) {
    driver.desktop().answer_folder(kavro::app::DialogChoice{dir});
    const auto start = Clock::now();
    const auto reply = driver.run("search_folder", args, std::chrono::seconds(600));
    const double ms = ms_since(start);
    if (!reply || reply->kind != CommandReply::Kind::json) die("search_folder: " + (reply ? reply->body : ""));
    std::printf("run %d: %.0f ms\n", run + 1, ms);
    last = reply->body;
  }
  std::printf("%s\n", last.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "render") return bench_render(args[1], std::stoi(args[2]), std::stoi(args[3]));
  if (args.size() == 4 && args[0] == "render-fake") {
    return bench_render_fake(args[1], std::stoi(args[2]), std::stoi(args[3]));
  }
  if ((args.size() == 3 || args.size() == 4) && args[0] == "folder") {
    return bench_folder(args[1], args[2], args.size() == 4 ? std::stoi(args[3]) : 3);
  }
  die("usage: app_commands_bench render FILE.pdf WIDTH PAGES | render-fake ENGINE BYTES COUNT | folder DIR QUERY "
      "[RUNS]");
}
