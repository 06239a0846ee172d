// One doc-engine child per open document (and throwaway ones for work without
// a document): the record of the process and the document it holds, how it is
// started in a private directory with a cleared environment, how its standard
// error is captured, and how it is ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/file_stamp.h"
#include "app/client/limits.h"
#include "app/client/locked.h"
#include "app/client/pipes.h"
#include "ipc/error.h"

namespace kavro::app {

// How a process ended, as waitpid reports it.
struct ExitStatus {
  int raw = 0;
  // "exit status: 3", or "signal: 9 (SIGKILL)" with " (core dumped)" when a
  // core was written.
  std::string text() const;
};

// The engine child as the supervision sees it: kill, poll, reap. Tests stand
// in a fake for stalled or dying children.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // SIGKILL; a failure (the process has already ended) is ignored.
  virtual void kill() = 0;
  // The exit status once the process has ended, without blocking; nullopt while
  // it runs or when the poll fails.
  virtual std::optional<ExitStatus> try_wait() = 0;
  // Blocks until the process has ended (reaping it).
  virtual void wait() = 0;
  virtual pid_t pid() const = 0;
};

// A child started by this process. Once reaped it is never signalled again,
// so a reused process id cannot be hit. Only this handle reaps engines: no
// GLib child watch or SIGCHLD handler may wait for them, or the crash path
// would lose their exit status.
class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  void kill() override;
  std::optional<ExitStatus> try_wait() override;
  void wait() override;
  pid_t pid() const override { return pid_; }

 private:
  pid_t pid_;
  std::optional<ExitStatus> status_;
};

// The child has a lock of its own so that a watchdog can kill the engine while
// the requesting thread, holding the record, is blocked in a read.
using SharedChild = std::shared_ptr<Locked<std::unique_ptr<ChildProcess>>>;
// The last at most 4096 bytes of the engine's standard error.
using SharedStderrTail = std::shared_ptr<Locked<std::string>>;

inline constexpr std::size_t kStderrChunk = 1024;

// Appends one chunk (bytes, made text on its own) and keeps the last at most
// 4096 bytes, cutting at a character boundary.
void append_stderr_chunk(std::string& tail, std::string_view chunk);

// Body of the per-engine reader thread: reads the pipe until it ends, then
// closes it.
void read_engine_stderr(UniqueFd pipe, const SharedStderrTail& tail);

// One engine child and the document it holds. Whoever holds the record's lock
// (the docs entry, or the command that started a throwaway engine) may use the
// pipes. Dropping the record ends the engine (shutdown_engine).
class EngineProcess {
 public:
  // The document's own file (canonical); empty after the start.
  std::filesystem::path path;
  // The engine's only writable directory; removed with the record.
  std::filesystem::path private_dir;
  // Where edits go; its file is deleted with the record.
  std::optional<std::filesystem::path> working_copy;
  // Sent again with every reopen.
  std::optional<std::string> password;
  // Of the document's file when opened or last written back, with a digest
  // of its bytes then (absent for a file too large or unreadable).
  std::optional<FileStamp> stamp;
  std::optional<std::uint64_t> digest;
  std::uint64_t page_total = 0;
  bool locked = false;
  // The document's own file holds signatures that writing it anew breaks.
  bool signatures = false;
  // Set by the exchange that found the engine dead or stalled; nothing is
  // sent to it after that, and every later exchange fails the same way.
  std::optional<ipc::EngineError> ended;

  // The engine's standard input (unbuffered) and standard output (8 KiB buffer).
  std::unique_ptr<RequestSink> stdin_pipe;
  std::unique_ptr<ReplySource> reader;
  SharedChild child;
  SharedStderrTail stderr_tail;

  EngineProcess() = default;
  EngineProcess(EngineProcess&&) noexcept = default;
  EngineProcess& operator=(EngineProcess&&) = delete;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;
  ~EngineProcess();
};

// Ends the engine: kill and reap it (unless its child lock is poisoned), delete
// the private directory and the working copy; every failure is ignored. The
// pipes close when the record goes. Runs from ~EngineProcess.
void shutdown_engine(EngineProcess& engine);

// Puts the process of `fresh` (its child, pipes, stderr capture and private
// directory) in place of the one `engine` holds, which is ended the way
// shutdown_engine ends it; the document's path, working copy, password and
// stamp stay. `ended` is cleared.
void replace_engine_process(EngineProcess& engine, EngineProcess fresh);

// The engine's allocator (mimalloc) takes its memory on transparent huge
// pages where the system offers them on request: a large document or photo
// otherwise costs the engine tens of thousands of page faults (four times as
// many in a 200-page redaction). Given in its environment, the setting
// serves from the engine's first allocation, but the allocator then asks
// for the host's reserved huge pages before the engine is confined (which
// refuses them) and keeps what it gets for the engine's whole life: on a
// host that reserves some, the engine is started without it and sets it
// itself once confined, at the cost of twice the page faults.
inline constexpr std::string_view kEngineMallocSetting = "MIMALLOC_LARGE_OS_PAGES=1";

// Whether the host reserves huge pages of any size, or may add them on
// demand, as `root` (the kernel's hugepages directory) tells; true when it
// cannot be read. A host without the directory has none.
bool host_reserves_huge_pages(const std::filesystem::path& root = "/sys/kernel/mm/hugepages");

// The environment of an engine: of HOME, LOCALAPPDATA, WINDIR, XDG_DATA_HOME
// (in this order) those that `parent` has with valid UTF-8 values, then TEMP,
// TMP and TMPDIR set to the private directory, then kEngineMallocSetting
// unless `huge_pages_reserved`.
// `parent` is an environ-style array ending with a null pointer.
std::vector<std::string> engine_environment(const std::filesystem::path& private_dir, const char* const* parent,
                                            bool huge_pages_reserved = false);

// Starts an engine with no document in a new private directory "w-{hex}" of
// `temp_root`. Errors: `io` when no private directory could be made; `internal`
// "lancement du worker : {}" when the child cannot be started.
std::expected<EngineProcess, ipc::EngineError> spawn_engine_in(const std::filesystem::path& temp_root,
                                                               const std::filesystem::path& engine_exe,
                                                               const std::filesystem::path& pdfium_dir);

// spawn_engine_in the session's temporary root; its failure is the result.
std::expected<EngineProcess, ipc::EngineError> spawn_engine(const std::filesystem::path& engine_exe,
                                                            const std::filesystem::path& pdfium_dir);

// The two paths start-up finds; either may be missing.
struct EnginePaths {
  std::optional<std::filesystem::path> engine_exe;
  std::optional<std::filesystem::path> pdfium_dir;
};

// spawn_engine with configured paths; `internal` "chemins du worker" (and no
// process) when either is missing.
std::expected<EngineProcess, ipc::EngineError> spawn_engine_for_paths(const EnginePaths& paths);

}  // namespace kavro::app
