// Exchanges with engines under time limits: the real doc-engine, the scripted
// fake engine, and records over memory pipes for what processes cannot stage.
#include "app/client/supervision.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/client/engine_request.h"
#include "engine_fakes.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

using app::EngineReply;
using ipc::ErrorCode;

const std::string& last_crash_line() {
  static std::string line;
  const auto log = app::engine_crash_log();
  line = log.empty() ? std::string() : log.back();
  return line;
}

std::string write_pdf(const std::string& dir, const std::string& name, int pages) {
  std::vector<PageSpec> layout(static_cast<std::size_t>(pages));
  for (auto& page : layout) page.content = text_at(72, 700, 12, "page");
  const std::string path = dir + "/" + name;
  write_file(path, simple_pdf(layout));
  return path;
}

const ipc::resp::Opened* opened_of(const EngineReply& reply) {
  const auto* json = std::get_if<app::reply::Json>(&reply);
  return json == nullptr ? nullptr : std::get_if<ipc::resp::Opened>(&json->resp);
}

TEST(RealEngine, AnswersRequestsInOrder) {
  auto engine = spawn_real();
  auto closed = app::engine_exchange(engine, "\"Close\"", app::kMaxOtherReply, 30);
  ASSERT_TRUE(closed) << last_crash_line();
  EXPECT_EQ(closed->kind, ipc::kReplyJson);
  EXPECT_EQ(closed->payload, "\"Done\"");

  auto info = app::engine_request(engine, ipc::req::Info{}, 30);
  ASSERT_TRUE(info);
  const auto* json = std::get_if<app::reply::Json>(&*info);
  ASSERT_NE(json, nullptr);
  EXPECT_TRUE(std::holds_alternative<ipc::resp::Err>(json->resp));

  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  auto open = app::engine_request(engine, ipc::req::Open{write_pdf(dir, "two.pdf", 2), std::nullopt}, 30);
  ASSERT_TRUE(open) << last_crash_line();
  const auto* opened = opened_of(*open);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->pages.size(), 2u);

  auto render = app::engine_request(engine, ipc::req::Render{1, 200}, 30);
  ASSERT_TRUE(render);
  const auto* bytes = std::get_if<app::reply::Bytes>(&*render);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->data.substr(0, 2), "\xFF\xD8");
}

TEST(RealEngine, StalledEngineTimesOutAndIsKilled) {
  auto engine = spawn_real();
  ASSERT_TRUE(app::engine_exchange(engine, "\"Close\"", app::kMaxOtherReply, 30));
  const auto lines_before = app::engine_crash_log().size();
  ASSERT_EQ(::kill(pid_of(engine), SIGSTOP), 0);

  const auto start = std::chrono::steady_clock::now();
  auto reply = app::engine_exchange(engine, "\"Info\"", app::kMaxOtherReply, 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, ErrorCode::worker_timeout);
  EXPECT_GE(elapsed, std::chrono::milliseconds(990));
  EXPECT_LT(elapsed, std::chrono::milliseconds(wait_ms(5000)));
  EXPECT_EQ(app::engine_crash_log().size(), lines_before);
  // The pipe ends a moment before the killed process can be reaped.
  std::optional<app::ExitStatus> status;
  for (int i = 0; i < wait_ms(1000) / 10 && !status; ++i) {
    status = (**engine.child->lock())->try_wait();
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
}

TEST(RealEngine, KilledEngineCrashesWithItsStatusInTheLog) {
  auto engine = spawn_real();
  ASSERT_EQ(::kill(pid_of(engine), SIGKILL), 0);
  auto reply = app::engine_request(engine, ipc::req::Info{}, 30);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
  const std::string line = last_crash_line();
  EXPECT_EQ(line.find("["), 0u);
  EXPECT_NE(line.find("] worker : signal: 9 (SIGKILL) ; tube : "), std::string::npos) << line;
  EXPECT_NE(line.find(" ; stderr : (vide)"), std::string::npos) << line;
}

TEST(RealEngine, MissingPdfiumShowsExitStatusThreeAndTheMessage) {
  ignore_sigpipe();
  auto engine = app::spawn_engine(engine_path(), "/nonexistent/pdfium");
  ASSERT_TRUE(engine);
  auto reply = app::engine_request(*engine, ipc::req::Close{}, 30);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
  const std::string line = last_crash_line();
  EXPECT_NE(line.find("worker : exit status: 3 ; tube : "), std::string::npos) << line;
  EXPECT_NE(line.find("stderr : bibliothèque PDFium introuvable"), std::string::npos) << line;
}

TEST(RealEngine, SixteenEnginesEachAnswerTheirOwnRequests) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  constexpr int kEngines = 16;
  std::vector<app::EngineProcess> engines;
  std::vector<std::string> files;
  for (int i = 0; i < kEngines; ++i) {
    engines.push_back(spawn_real());
    files.push_back(write_pdf(dir, "doc" + std::to_string(i) + ".pdf", i + 1));
  }
  std::vector<int> good(kEngines, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEngines; ++i) {
    threads.emplace_back([&, i] {
      const auto n = static_cast<std::size_t>(i);
      for (int round = 0; round < 5; ++round) {
        auto reply = app::engine_request(engines[n], ipc::req::Open{files[n], std::nullopt}, 60);
        const auto* opened = reply ? opened_of(*reply) : nullptr;
        if (opened != nullptr && opened->pages.size() == n + 1) ++good[n];
        auto render = app::engine_request(engines[n], ipc::req::Render{static_cast<std::uint16_t>(i), 64}, 60);
        if (render && std::holds_alternative<app::reply::Bytes>(*render)) ++good[n];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kEngines; ++i) EXPECT_EQ(good[static_cast<std::size_t>(i)], 10) << "engine " << i;
}

// The fake engine's misbehaviours, each with what the exchange must make of it.
TEST(FakeEngine, BrokenRepliesAndDelays) {
  struct Case {
    std::string script;
    std::uint64_t limit;
    std::optional<ErrorCode> error;  // none: a reply
    std::vector<std::string> in_line;
  };
  const Case cases[] = {
      {"sleep=300,done", 5, std::nullopt, {}},
      {"json=nope", 5, ErrorCode::worker_crashed, {"worker : toujours actif", "tube : réponse illisible : "}},
      {"json=\"Done\" x", 5, ErrorCode::worker_crashed, {"réponse illisible"}},
      {"header=1,byte=2", 5, ErrorCode::worker_crashed, {"toujours actif", "type de réponse inconnu : 2"}},
      {"header=0", 5, ErrorCode::worker_crashed, {"tube : réponse vide"}},
      {"header=100,garbage=3,exit=1",
       5,
       ErrorCode::worker_crashed,
       {"worker : exit status: 1 ;", "réponse tronquée : 3 octets sur 100"}},
      {"header=7,garbage=2,exit=0",
       5,
       ErrorCode::worker_crashed,
       {"worker : exit status: 0 ;", "réponse tronquée : 2 octets sur 7"}},
      {"stderr=  dernier mot  ,signal=15",
       5,
       ErrorCode::worker_crashed,
       {"worker : signal: 15 (SIGTERM) ;", "fin des données avant la longueur", "; stderr : dernier mot"}},
      {"stall", 1, ErrorCode::worker_timeout, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto engine = spawn_fake(c.script);
    const auto lines_before = app::engine_crash_log().size();
    auto reply = app::engine_request(engine, ipc::req::Info{}, c.limit);
    if (!c.error) {
      EXPECT_TRUE(reply) << last_crash_line();
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, *c.error);
    if (*c.error == ErrorCode::worker_timeout) {
      EXPECT_EQ(app::engine_crash_log().size(), lines_before);
      continue;
    }
    const std::string line = last_crash_line();
    for (const auto& part : c.in_line) EXPECT_NE(line.find(part), std::string::npos) << line;
  }
}

TEST(FakeEngine, ReplyLengthLimitDependsOnTheRequest) {
  EXPECT_EQ(app::reply_limit_for(ipc::req::Render{}), 268'435'456u);
  EXPECT_EQ(app::reply_limit_for(ipc::req::Text{}), 67'108'864u);

  constexpr std::uint32_t kHundredMiB = 100u << 20;
  {
    auto engine = spawn_fake("raw=" + std::to_string(kHundredMiB));
    auto reply = app::engine_request(engine, ipc::req::Render{0, 100}, 30);
    ASSERT_TRUE(reply) << last_crash_line();
    EXPECT_EQ(std::get<app::reply::Bytes>(*reply).data.size(), kHundredMiB);
  }
  {
    // The body is never read: the engine stalls after announcing it.
    auto engine = spawn_fake("header=" + std::to_string(kHundredMiB + 1) + ",stall");
    auto reply = app::engine_request(engine, ipc::req::Text{0}, 30);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
    EXPECT_NE(last_crash_line().find("réponse trop longue : 104857601 octets annoncés, limite 67108864"),
              std::string::npos)
        << last_crash_line();
  }
  {
    auto engine = spawn_fake("header=209715201,byte=1,garbage=3145727,exit=0");
    auto reply = app::engine_request(engine, ipc::req::Render{0, 100}, 30);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
    EXPECT_NE(last_crash_line().find("réponse tronquée : 3145728 octets sur 209715201"), std::string::npos)
        << last_crash_line();
  }
}

// Interrupted calls and one-byte reads on real pipes still carry whole frames.
class ChoppyCalls final : public base::FdCalls {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (++calls_ % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return base::FdCalls::read(fd, buffer, std::min<std::size_t>(size, 1));
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (++calls_ % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return base::FdCalls::write(fd, data, std::min<std::size_t>(size, 3));
  }

 private:
  int calls_ = 0;
};

TEST(MemoryEngine, ShortReadsAndInterruptedCalls) {
  int request_pipe[2], reply_pipe[2];
  ASSERT_EQ(::pipe2(request_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(reply_pipe, O_CLOEXEC), 0);
  app::UniqueFd request_read(request_pipe[0]);
  const std::string reply = reply_frame(0, "\"Done\"");
  ASSERT_EQ(::write(reply_pipe[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  ::close(reply_pipe[1]);

  ChoppyCalls calls;
  MemoryEngine memory({}, MemorySource::Then::end);
  memory.engine.stdin_pipe = std::make_unique<app::FdRequestSink>(app::UniqueFd(request_pipe[1]), calls);
  memory.engine.reader = std::make_unique<app::FdReplySource>(app::UniqueFd(reply_pipe[0]), calls);
  auto frame = app::engine_exchange(memory.engine, "\"Info\"", app::kMaxOtherReply, 30);
  ASSERT_TRUE(frame) << last_crash_line();
  EXPECT_EQ(frame->payload, "\"Done\"");

  char sent[64];
  const ssize_t got = ::read(request_read.get(), sent, sizeof sent);
  EXPECT_EQ(std::string(sent, static_cast<std::size_t>(got)), length_header(6) + "\"Info\"");
}

TEST(MemoryEngine, StalledChildIsKilledAtTheLimit) {
  MemoryEngine memory({}, MemorySource::Then::block);
  auto reply = app::engine_exchange(memory.engine, "\"Info\"", app::kMaxOtherReply, 1);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, ErrorCode::worker_timeout);
  std::lock_guard lock(memory.world->mutex);
  EXPECT_TRUE(memory.world->killed);
}

TEST(MemoryEngine, ChildDyingMidFrame) {
  MemoryEngine memory({length_header(50), std::string("\0ab", 3)}, MemorySource::Then::end);
  memory.world->exit_raw = 1 << 8;  // exit status 1
  auto reply = app::engine_exchange(memory.engine, "\"Info\"", app::kMaxOtherReply, 30);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
  EXPECT_NE(last_crash_line().find("worker : exit status: 1 ; tube : réponse tronquée : 3 octets sur 50 ; stderr"),
            std::string::npos)
      << last_crash_line();
}

TEST(MemoryEngine, TransportFailuresAreCrashes) {
  {
    MemoryEngine memory({}, MemorySource::Then::end, /*sink_fails=*/true);
    auto reply = app::engine_exchange(memory.engine, "\"Info\"", app::kMaxOtherReply, 30);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
    EXPECT_NE(last_crash_line().find("tube : écriture : Broken pipe"), std::string::npos) << last_crash_line();
    EXPECT_EQ(memory.source->reads, 0u);
  }
  {
    MemoryEngine memory({length_header(2)}, MemorySource::Then::fail);
    auto reply = app::engine_exchange(memory.engine, "\"Info\"", app::kMaxOtherReply, 30);
    ASSERT_FALSE(reply);
    EXPECT_NE(last_crash_line().find("tube : lecture : Input/output error"), std::string::npos) << last_crash_line();
  }
  {
    // An announced length over the limit is refused before any body byte is read.
    MemoryEngine memory({length_header(app::kMaxOtherReply + 1), "x"}, MemorySource::Then::end);
    auto reply = app::engine_exchange(memory.engine, "\"Text\"", app::kMaxOtherReply, 30);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::worker_crashed);
    EXPECT_EQ(memory.source->reads, 1u);
  }
}

TEST(MemoryEngine, RequestLengthLimit) {
  // Untouched anonymous pages cost no memory; the exchange only reads them.
  const std::size_t size = ipc::kMaxFrameBody + 1;
  void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view all(static_cast<const char*>(pages), size);
  {
    MemoryEngine memory({reply_frame(0, "\"Done\"")}, MemorySource::Then::end);
    auto reply = app::engine_exchange(memory.engine, all, app::kMaxOtherReply, 30);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ipc::EngineError::too_large("requête"));
    EXPECT_EQ(memory.written, 0u);
  }
  {
    MemoryEngine memory({reply_frame(0, "\"Done\"")}, MemorySource::Then::end);
    auto reply = app::engine_exchange(memory.engine, all.substr(0, size - 1), app::kMaxOtherReply, 30);
    EXPECT_TRUE(reply);
    EXPECT_EQ(memory.written, ipc::kMaxFrameBody + 4u);
  }
  ::munmap(pages, size);
}

TEST(CrashLog, KeepsTheLastTenOldestFirst) {
  for (int i = 0; i < 11; ++i) app::record_engine_crash("ligne " + std::to_string(i));
  const auto log = app::engine_crash_log();
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log.front(), "ligne 1");
  EXPECT_EQ(log.back(), "ligne 10");
}

TEST(Supervision, PageSizes) {
  using Pages = std::vector<std::array<float, 2>>;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Pages pages;
    std::optional<ipc::EngineError> error;
  };
  const Case cases[] = {
      {Pages(20000, {612, 792}), std::nullopt},
      {Pages(20001, {612, 792}), ipc::EngineError::too_large("pages")},
      {{{14400, 10}}, std::nullopt},
      {{{612, 792}, {14400.01f, 10}}, ipc::EngineError::of(ErrorCode::corrupted)},
      {{{0, 10}}, ipc::EngineError::of(ErrorCode::corrupted)},
      {{{10, -1}}, ipc::EngineError::of(ErrorCode::corrupted)},
      {{{nan, 10}}, ipc::EngineError::of(ErrorCode::corrupted)},
      {{{std::numeric_limits<float>::infinity(), 10}}, ipc::EngineError::of(ErrorCode::corrupted)},
  };
  for (const auto& c : cases) {
    const auto result = app::validate_page_sizes(c.pages);
    if (c.error) {
      ASSERT_FALSE(result) << c.pages.size();
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result) << c.pages.size();
      EXPECT_EQ(result->size(), c.pages.size());
    }
  }
}

}  // namespace
}  // namespace kavro::test
