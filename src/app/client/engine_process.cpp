#include "app/client/engine_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "app/client/supervision.h"
#include "app/client/temp_root.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

extern char** environ;

namespace kavro::app {

std::string ExitStatus::text() const {
  if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    const int signal = WTERMSIG(raw);
    std::string out = "signal: " + std::to_string(signal);
    if (const char* name = ::sigabbrev_np(signal)) out += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(raw)) out += " (core dumped)";
    return out;
  }
  return "état inconnu : " + std::to_string(raw);
}

void PosixChild::kill() {
  if (!status_) ::kill(pid_, SIGKILL);
}

std::optional<ExitStatus> PosixChild::try_wait() {
  if (status_) return status_;
  int raw = 0;
  const pid_t done = base::retry_interrupted([&] { return ::waitpid(pid_, &raw, WNOHANG); });
  if (done == pid_) status_ = ExitStatus{raw};
  return status_;
}

void PosixChild::wait() {
  if (status_) return;
  int raw = 0;
  const pid_t done = base::retry_interrupted([&] { return ::waitpid(pid_, &raw, 0); });
  // ECHILD (someone else reaped it) also means there is nothing left to signal.
  status_ = ExitStatus{done == pid_ ? raw : 0};
}

void append_stderr_chunk(std::string& tail, std::string_view chunk) {
  tail += base::lossy_utf8(chunk);
  if (tail.size() <= kStderrTailBytes) return;
  std::size_t cut = tail.size() - kStderrTailBytes;
  while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
  tail.erase(0, cut);
}

void read_engine_stderr(UniqueFd pipe, const SharedStderrTail& tail) {
  char chunk[kStderrChunk];
  // The engine reports an incomplete confinement in its first line.
  std::string head;
  bool head_read = false;
  for (;;) {
    const auto got = base::read_some(pipe.get(), chunk, sizeof chunk);
    if (!got || *got == 0) break;
    const std::string_view bytes(chunk, *got);
    if (auto text = tail->lock()) append_stderr_chunk(**text, bytes);
    if (head_read) continue;
    head += bytes.substr(0, kStderrChunk - std::min(head.size(), kStderrChunk));
    if (const std::size_t end = head.find('\n'); end != std::string::npos) {
      if (head.starts_with(kSandboxGapPrefix)) record_sandbox_gap(base::lossy_utf8(head.substr(0, end)));
      head_read = true;
    } else {
      head_read = head.size() >= kStderrChunk;
    }
  }
}

EngineProcess::~EngineProcess() { shutdown_engine(*this); }

namespace {

void end_process(EngineProcess& engine) {
  if (engine.child) {
    if (auto child = engine.child->lock()) {
      if (**child) {
        (**child)->kill();
        (**child)->wait();
      }
    }
  }
  std::error_code ignored;
  if (!engine.private_dir.empty()) {
    std::filesystem::remove_all(engine.private_dir, ignored);
    engine.private_dir.clear();
  }
  engine.child.reset();
  engine.stdin_pipe.reset();
  engine.reader.reset();
  engine.stderr_tail.reset();
}

}  // namespace

void shutdown_engine(EngineProcess& engine) {
  end_process(engine);
  std::error_code ignored;
  if (engine.working_copy && !engine.working_copy->empty()) {
    std::filesystem::remove(*engine.working_copy, ignored);
    engine.working_copy.reset();
  }
}

void replace_engine_process(EngineProcess& engine, EngineProcess fresh) {
  end_process(engine);
  engine.private_dir = std::exchange(fresh.private_dir, {});
  engine.child = std::move(fresh.child);
  engine.stdin_pipe = std::move(fresh.stdin_pipe);
  engine.reader = std::move(fresh.reader);
  engine.stderr_tail = std::move(fresh.stderr_tail);
  engine.ended.reset();
}

bool host_reserves_huge_pages(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::exists(root, error)) return static_cast<bool>(error);
  std::filesystem::directory_iterator sizes(root, error);
  if (error) return true;
  for (const auto& size : sizes) {
    for (const char* name : {"nr_hugepages", "nr_overcommit_hugepages"}) {
      const base::UniqueFd fd(::open((size.path() / name).c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) return true;
      const auto text = base::read_up_to(fd.get(), 32);
      if (!text || (*text != "0\n" && *text != "0")) return true;
    }
  }
  return false;
}

std::vector<std::string> engine_environment(const std::filesystem::path& private_dir, const char* const* parent,
                                            bool huge_pages_reserved) {
  static constexpr std::string_view kPassed[] = {"HOME", "LOCALAPPDATA", "WINDIR", "XDG_DATA_HOME"};
  std::vector<std::string> out;
  for (const std::string_view name : kPassed) {
    for (const char* const* entry = parent; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view item(*entry);
      if (item.size() <= name.size() || item.compare(0, name.size(), name) != 0 || item[name.size()] != '=') continue;
      const std::string_view value = item.substr(name.size() + 1);
      if (base::lossy_utf8(value) == value) out.emplace_back(item);
      break;  // the first definition is the one getenv sees
    }
  }
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) out.push_back(std::string(name) + "=" + private_dir.native());
  if (!huge_pages_reserved) out.emplace_back(kEngineMallocSetting);
  return out;
}

namespace {

// A pipe whose both ends are close-on-exec and above the standard
// descriptors, so the file actions below never dup2 a descriptor onto itself.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    end.reset(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return true;
}

// posix_spawn attributes and file actions with their destroy calls.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::expected<pid_t, std::string> start_child(const std::filesystem::path& program, std::vector<std::string> args,
                                              std::vector<std::string> env, int stdin_fd, int stdout_fd,
                                              int stderr_fd) {
  // Everything the child does before exec is done by posix_spawn itself (no
  // code of ours runs between fork and exec): new session, default signal
  // dispositions and an empty mask (the application ignores SIGPIPE), the
  // three pipes as 0, 1 and 2, and every other descriptor closed, so an engine
  // never holds another engine's pipes or a descriptor of the window system.
  SpawnSetup setup;
  int failed = 0;
  failed |= ::posix_spawn_file_actions_adddup2(&setup.actions, stdin_fd, 0);
  failed |= ::posix_spawn_file_actions_adddup2(&setup.actions, stdout_fd, 1);
  failed |= ::posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, 2);
  failed |= ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  failed |= ::posix_spawnattr_setsigmask(&setup.attributes, &empty);
  failed |= ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  failed |= ::posix_spawnattr_setflags(&setup.attributes,
                                       POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (failed != 0) return std::unexpected(system_error_text(ENOMEM));

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (error != 0) return std::unexpected(system_error_text(error));
  return pid;
}

}  // namespace

std::expected<EngineProcess, ipc::EngineError> spawn_engine_in(const std::filesystem::path& temp_root,
                                                               const std::filesystem::path& engine_exe,
                                                               const std::filesystem::path& pdfium_dir) {
  std::filesystem::path private_dir;
  for (int attempt = 0; attempt < kTempNameAttempts && private_dir.empty(); ++attempt) {
    std::filesystem::path candidate = temp_root / ("w-" + random_hex());
    if (::mkdir(candidate.c_str(), 0777) == 0) private_dir = std::move(candidate);
  }
  if (private_dir.empty()) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::io));
  const auto fail = [&](const std::string& message) {
    std::error_code ignored;
    std::filesystem::remove_all(private_dir, ignored);
    return std::unexpected(ipc::EngineError::internal(message));
  };

  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    return fail("lancement du worker : " + system_error_text(errno));
  }
  const auto pid = start_child(engine_exe, {engine_exe.native(), pdfium_dir.native(), private_dir.native()},
                               engine_environment(private_dir, environ, host_reserves_huge_pages()), in_read.get(),
                               out_write.get(), err_write.get());
  if (!pid) return fail("lancement du worker : " + pid.error());
  // Our copies of the child's ends go, so the pipes end when the engine does.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  EngineProcess engine;
  engine.private_dir = std::move(private_dir);
  engine.stdin_pipe = std::make_unique<FdRequestSink>(std::move(in_write));
  engine.reader = std::make_unique<FdReplySource>(std::move(out_read));
  engine.child = std::make_shared<Locked<std::unique_ptr<ChildProcess>>>(
      std::in_place, std::unique_ptr<ChildProcess>(std::make_unique<PosixChild>(*pid)));
  engine.stderr_tail = std::make_shared<Locked<std::string>>();
  try {
    std::thread(read_engine_stderr, std::move(err_read), engine.stderr_tail).detach();
  } catch (const std::system_error&) {
    // The engine runs without capture; the pipe closes with err_read.
  }
  return engine;
}

std::expected<EngineProcess, ipc::EngineError> spawn_engine(const std::filesystem::path& engine_exe,
                                                            const std::filesystem::path& pdfium_dir) {
  const auto root = session_temp_root();
  if (!root) return std::unexpected(root.error());
  return spawn_engine_in(*root, engine_exe, pdfium_dir);
}

std::expected<EngineProcess, ipc::EngineError> spawn_engine_for_paths(const EnginePaths& paths) {
  if (!paths.engine_exe || !paths.pdfium_dir) {
    return std::unexpected(ipc::EngineError::internal("chemins du worker"));
  }
  return spawn_engine(*paths.engine_exe, *paths.pdfium_dir);
}

}  // namespace kavro::app
