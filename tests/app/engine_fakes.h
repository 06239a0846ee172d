// Engines for the client's tests: the real doc-engine, the scripted fake
// engine (fake_engine.cpp), and records whose child and pipes live in memory.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/client/engine_process.h"
#include "engine_harness.h"

namespace kavro::test {

inline std::string fake_engine_path() { return KAVRO_FAKE_ENGINE; }

// As the application does for its whole life: writing to an engine that has
// ended must fail, not end the test program.
inline void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

inline app::EngineProcess spawn_real() {
  ignore_sigpipe();
  auto engine = app::spawn_engine(engine_path(), pdfium_dir());
  if (!engine) throw std::runtime_error("spawn_engine: " + engine.error().detail);
  return std::move(*engine);
}

// The fake engine with its script (the place of the PDFium directory).
inline app::EngineProcess spawn_fake(const std::string& script) {
  ignore_sigpipe();
  auto engine = app::spawn_engine(fake_engine_path(), script);
  if (!engine) throw std::runtime_error("spawn_engine: " + engine.error().detail);
  return std::move(*engine);
}

// A directory under TMPDIR for one test, removed with everything in it.
struct ScratchDir {
  std::string path = make_temp_dir();
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The requests a fake engine has read, so that a test knows when an engine
// holds one: action() goes first in the script of each request to follow.
struct RequestLog {
  ScratchDir dir;
  std::string action() const { return "record=" + dir.path + "/requests"; }
  // Then the engine holds the request `ms` (stretched by the time factor), so
  // that the test can queue more behind it.
  static std::string hold(int ms) { return ",sleep=" + std::to_string(wait_ms(ms)); }
  std::size_t count() const {
    std::ifstream in(dir.path + "/requests", std::ios::binary);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
};

inline pid_t pid_of(app::EngineProcess& engine) { return (**engine.child->lock())->pid(); }

// What the in-memory child and its output share: the child can be killed
// (which ends a blocked read, as for a real pipe) or end by itself.
struct MemoryWorld {
  std::mutex mutex;
  std::condition_variable changed;
  bool killed = false;
  std::optional<int> exit_raw;  // waitpid status once ended by itself
};

class MemoryChild final : public app::ChildProcess {
 public:
  explicit MemoryChild(std::shared_ptr<MemoryWorld> world) : world_(std::move(world)) {}
  void kill() override {
    std::lock_guard lock(world_->mutex);
    world_->killed = true;
    world_->changed.notify_all();
  }
  std::optional<app::ExitStatus> try_wait() override {
    std::lock_guard lock(world_->mutex);
    if (world_->killed) return app::ExitStatus{SIGKILL};
    if (world_->exit_raw) return app::ExitStatus{*world_->exit_raw};
    return std::nullopt;
  }
  void wait() override {}
  pid_t pid() const override { return 0; }

 private:
  std::shared_ptr<MemoryWorld> world_;
};

// Hands out its chunks one read at a time (at most the chunk per read), then
// ends, fails, or blocks until the child is killed.
class MemorySource final : public app::ReplySource {
 public:
  enum class Then { end, fail, block };
  MemorySource(std::shared_ptr<MemoryWorld> world, std::deque<std::string> chunks, Then then)
      : world_(std::move(world)), chunks_(std::move(chunks)), then_(then) {}
  std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size) override {
    ++reads;
    if (!chunks_.empty()) {
      std::string& chunk = chunks_.front();
      const std::size_t n = std::min(size, chunk.size());
      std::copy_n(chunk.data(), n, buffer);
      chunk.erase(0, n);
      if (chunk.empty()) chunks_.pop_front();
      return n;
    }
    if (then_ == Then::fail) return std::unexpected(std::string("lecture : Input/output error"));
    if (then_ == Then::block) {
      std::unique_lock lock(world_->mutex);
      world_->changed.wait(lock, [&] { return world_->killed; });
    }
    return 0;
  }
  std::size_t reads = 0;

 private:
  std::shared_ptr<MemoryWorld> world_;
  std::deque<std::string> chunks_;
  Then then_;
};

class MemorySink final : public app::RequestSink {
 public:
  explicit MemorySink(std::uint64_t* written, bool fail = false) : written_(written), fail_(fail) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    if (fail_) return std::unexpected(std::string("écriture : Broken pipe"));
    *written_ += bytes.size();
    return {};
  }

 private:
  std::uint64_t* written_;
  bool fail_;
};

// A reply frame: length (kind byte counted), kind, payload.
inline std::string reply_frame(std::uint8_t kind, const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size() + 1);
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                  static_cast<char>((n >> 24) & 0xFF), static_cast<char>(kind)};
  return out + payload;
}

inline std::string length_header(std::uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>((n >> 24) & 0xFF)};
}

// A record over memory pipes. `source` stays owned by the record; the
// returned pointer is for inspection.
struct MemoryEngine {
  std::shared_ptr<MemoryWorld> world = std::make_shared<MemoryWorld>();
  std::uint64_t written = 0;
  MemorySource* source = nullptr;
  app::EngineProcess engine;

  MemoryEngine(std::deque<std::string> chunks, MemorySource::Then then, bool sink_fails = false) {
    auto owned = std::make_unique<MemorySource>(world, std::move(chunks), then);
    source = owned.get();
    engine.reader = std::move(owned);
    engine.stdin_pipe = std::make_unique<MemorySink>(&written, sink_fails);
    engine.child = std::make_shared<app::Locked<std::unique_ptr<app::ChildProcess>>>(
        std::in_place, std::unique_ptr<app::ChildProcess>(std::make_unique<MemoryChild>(world)));
    engine.stderr_tail = std::make_shared<app::Locked<std::string>>();
  }
};

}  // namespace kavro::test
