/*
 * Starts a program with posix_spawnp, its standard streams on the null device, and leaves a
 * detached thread to wait for it. The caller learns only whether the start worked, not how the
 * program ended.
 */
#include "app/commands/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/io.h"

namespace kavro::app {
namespace {

// The pointers borrow from `texts`, which must stay alive and unchanged until the spawn returns;
// the closing null marks the end of the array.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));  // NOLINT: posix_spawn's signature
  out.push_back(nullptr);
  return out;
}

class SystemLauncher final : public ProcessLauncher {
 public:
  bool launch_detached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) override {
    if (argv.empty()) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool prepared = true;
    for (int fd = 0; fd <= 2; ++fd) {
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      // After one failed step the remaining ones are skipped, and so is the spawn, but the actions
      // are still destroyed below.
      prepared = prepared && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0) == 0;
    }
    pid_t pid = 0;
    auto args = pointers(argv);
    auto env = pointers(environment);
    const bool started = prepared && posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    try {
      std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated so that the child is still
        // reaped.
        base::retry_interrupted([&] { return ::waitpid(pid, &status, 0); });
      }).detach();
    } catch (const std::system_error&) {
      // No reaper thread: the child stays a zombie until the application ends.
    }
    return true;
  }
};

}  // namespace

ProcessLauncher& system_launcher() {
  static SystemLauncher launcher;
  return launcher;
}

}  // namespace kavro::app
