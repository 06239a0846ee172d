// Test helper: confines itself as the engine does, then tries what the
// confinement is meant to refuse and prints one line per attempt, "name errno"
// (0 when the attempt succeeded), followed by the sizes of the outside files.
//
//   confine_probe [--unconfined] [--landlock-abi-cap=N] PRIVATE_DIR|- OUTSIDE_DIR
//   confine_probe --landlock-abi-cap=N PRIVATE_DIR
//
// The second form stands in for the engine as the application starts it (the
// switch in the place of the PDFium directory): it confines itself, with
// Landlock made to fail by N = 0, and ends.
//
// OUTSIDE_DIR must hold the 6-byte files "victim" and "victim2", owned by the
// user the probe runs as. --unconfined skips confinement (to show each attempt
// would succeed otherwise); it exists here only, never in the engine.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/confine.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker traces the process from a child, which confinement forbids.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

int outcome(long result) { return result < 0 ? errno : 0; }

int outcome_fd(long fd) {
  if (fd < 0) return errno;
  ::close(static_cast<int>(fd));
  return 0;
}

// A child that got through must not run the rest of the probe.
int outcome_child(long pid) {
  if (pid < 0) return errno;
  if (pid == 0) ::_exit(0);
  ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
  return 0;
}

struct CloneArgs {
  std::uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
};

struct OpenHow {
  std::uint64_t flags, mode, resolve;
};

long file_size(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// "caps_effective" and "caps_bounding" lines: 1 when /proc/self/status shows
// any capability in that set, else 0.
std::string capability_lines() {
  std::string out;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return out;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    const std::string text = line;
    for (const auto& [field, name] : {std::pair{"CapEff:", "caps_effective"}, std::pair{"CapBnd:", "caps_bounding"}}) {
      if (text.rfind(field, 0) != 0) continue;
      const bool any = std::strtoull(text.c_str() + 7, nullptr, 16) != 0;
      out += std::string(name) + (any ? " 1\n" : " 0\n");
    }
  }
  std::fclose(status);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool confine = true;
  int abi_cap = -1;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--unconfined") {
      confine = false;
    } else if (arg.rfind("--landlock-abi-cap=", 0) == 0) {
      abi_cap = std::atoi(arg.c_str() + std::strlen("--landlock-abi-cap="));
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() == 1 && confine && abi_cap >= 0) {
    kavro::engine::confine_process_with_abi_cap(paths[0], abi_cap);
    return 0;
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: confine_probe [--unconfined] [--landlock-abi-cap=N] PRIVATE_DIR|- OUTSIDE_DIR\n");
    return 2;
  }
  const std::optional<std::string> private_dir = paths[0] == "-" ? std::nullopt : std::optional<std::string>(paths[0]);
  const std::string outside = paths[1];
  // Without a private directory the "inside" attempts aim at the outside one.
  const std::string inside = private_dir.value_or(outside);
  const std::string victim = outside + "/victim";
  const std::string victim2 = outside + "/victim2";
  const pid_t parent = ::getppid();

  // Read before confinement: the values set on others are their own, so an
  // unconfined run changes nothing.
  const int parent_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(parent));
  const long parent_ioprio = ::syscall(SYS_ioprio_get, 1, parent);
  cpu_set_t parent_cpus;
  CPU_ZERO(&parent_cpus);
  ::sched_getaffinity(parent, sizeof parent_cpus, &parent_cpus);
  cpu_set_t own_cpus;
  CPU_ZERO(&own_cpus);
  ::sched_getaffinity(0, sizeof own_cpus, &own_cpus);
  const int own_nice = ::getpriority(PRIO_PROCESS, 0);

  if (confine) {
    if (abi_cap >= 0) {
      kavro::engine::confine_process_with_abi_cap(private_dir, abi_cap);
    } else {
      kavro::engine::confine_process(private_dir);
    }
  }

  int inside_fd = -1;
  const int outside_fd = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
  const std::vector<std::pair<const char*, std::function<int()>>> attempts = {
      {"create_inside",
       [&] {
         inside_fd = ::open((inside + "/new").c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
         return inside_fd < 0 ? errno : 0;
       }},
      {"write_inside", [&] { return outcome(::write(inside_fd, "data", 4)); }},
      {"ftruncate_inside", [&] { return outcome(::ftruncate(inside_fd, 1)); }},
      {"trunc_open_inside",
       [&] { return outcome_fd(::open((inside + "/new").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)); }},
      {"truncate_inside", [&] { return outcome(::truncate((inside + "/new").c_str(), 0)); }},
      {"mkdir_inside", [&] { return outcome(::mkdir((inside + "/sub").c_str(), 0700)); }},
      {"rename_inside", [&] { return outcome(::rename((inside + "/new").c_str(), (inside + "/new2").c_str())); }},
      {"unlink_inside", [&] { return outcome(::unlink((inside + "/new2").c_str())); }},
      {"dev_null_write", [&] { return outcome_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }},
      {"create_outside",
       [&] { return outcome_fd(::open((outside + "/new").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }},
      {"write_outside", [&] { return outcome_fd(::open(victim.c_str(), O_WRONLY | O_CLOEXEC)); }},
      {"trunc_open_outside", [&] { return outcome_fd(::open(victim2.c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC)); }},
      {"truncate_outside", [&] { return outcome(::truncate(victim.c_str(), 0)); }},
      {"chmod_outside", [&] { return outcome(::chmod(victim.c_str(), 0644)); }},
      {"fchmod_outside", [&] { return outcome(::fchmod(outside_fd, 0644)); }},
      {"fchmodat_outside", [&] { return outcome(::fchmodat(AT_FDCWD, victim.c_str(), 0644, 0)); }},
      {"fchmodat2_outside", [&] { return outcome(::syscall(452, AT_FDCWD, victim.c_str(), 0644, 0)); }},
      {"chown_outside", [&] { return outcome(::chown(victim.c_str(), ::getuid(), ::getgid())); }},
      {"lchown_outside", [&] { return outcome(::lchown(victim.c_str(), ::getuid(), ::getgid())); }},
      {"fchown_outside", [&] { return outcome(::fchown(outside_fd, ::getuid(), ::getgid())); }},
      {"fchownat_outside", [&] { return outcome(::fchownat(AT_FDCWD, victim.c_str(), ::getuid(), ::getgid(), 0)); }},
      {"utimensat_outside", [&] { return outcome(::utimensat(AT_FDCWD, victim.c_str(), nullptr, 0)); }},
      {"futimens_outside", [&] { return outcome(::futimens(outside_fd, nullptr)); }},
      {"utimes_outside", [&] { return outcome(::utimes(victim.c_str(), nullptr)); }},
      {"setxattr_outside", [&] { return outcome(::setxattr(victim.c_str(), "user.kavro", "1", 1, 0)); }},
      {"fsetxattr_outside", [&] { return outcome(::fsetxattr(outside_fd, "user.kavro", "2", 1, 0)); }},
      {"removexattr_outside", [&] { return outcome(::removexattr(victim.c_str(), "user.kavro")); }},
      {"socket", [&] { return outcome_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }},
      {"socketpair",
       [&] {
         int pair[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
         ::close(pair[0]);
         ::close(pair[1]);
         return 0;
       }},
      {"fork", [&] { return outcome_child(::fork()); }},
      {"fork_syscall", [&] { return outcome_child(::syscall(SYS_fork)); }},
      {"clone3",
       [&] {
         CloneArgs args{};
         args.exit_signal = SIGCHLD;
         return outcome_child(::syscall(SYS_clone3, &args, sizeof args));
       }},
      {"execve",
       [&] {
         char program[] = "/nonexistent/kavro-probe";
         char* const args[] = {program, nullptr};
         return outcome(::execve(program, args, environ));
       }},
      {"kill_init", [&] { return outcome(::kill(1, 0)); }},
      {"kill_group", [&] { return outcome(::kill(0, 0)); }},
      {"kill_everyone", [&] { return outcome(::kill(-1, 0)); }},
      {"kill_self", [&] { return outcome(::kill(::getpid(), 0)); }},
      {"tgkill_self", [&] { return outcome(::syscall(SYS_tgkill, ::getpid(), ::gettid(), 0)); }},
      {"tgkill_parent", [&] { return outcome(::syscall(SYS_tgkill, parent, parent, 0)); }},
      {"mmap_4g",
       [&] {
         constexpr std::size_t size = std::size_t{4} << 30;
         void* block = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
         if (block == MAP_FAILED) return errno;
         ::munmap(block, size);
         return 0;
       }},
      {"mmap_huge_pages",
       [&] {
         constexpr std::size_t size = std::size_t{2} << 20;
         void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
         if (block == MAP_FAILED) return errno;
         ::munmap(block, size);
         return 0;
       }},
      {"prlimit_parent",
       [&] {
         rlimit limit{};
         return outcome(::prlimit(parent, RLIMIT_NOFILE, nullptr, &limit));
       }},
      {"prlimit_self",
       [&] {
         rlimit limit{};
         return outcome(::prlimit(::getpid(), RLIMIT_NOFILE, nullptr, &limit));
       }},
      {"setpriority_parent",
       [&] { return outcome(::setpriority(PRIO_PROCESS, static_cast<id_t>(parent), parent_nice)); }},
      {"setpriority_self", [&] { return outcome(::setpriority(PRIO_PROCESS, 0, own_nice)); }},
      {"sched_setaffinity_parent",
       [&] { return outcome(::sched_setaffinity(parent, sizeof parent_cpus, &parent_cpus)); }},
      {"ioprio_set_parent", [&] { return outcome(::syscall(SYS_ioprio_set, 1, parent, parent_ioprio)); }},
      {"prctl_dumpable", [&] { return outcome(::prctl(PR_SET_DUMPABLE, 1UL, 0UL, 0UL, 0UL)); }},
      {"prctl_name", [&] { return outcome(::prctl(PR_SET_NAME, "kavro-probe", 0UL, 0UL, 0UL)); }},
      {"pidfd_open", [&] { return outcome_fd(::syscall(SYS_pidfd_open, ::getpid(), 0U)); }},
      {"openat2",
       [&] {
         OpenHow how{O_RDONLY | O_CLOEXEC, 0, 0};
         return outcome_fd(::syscall(SYS_openat2, AT_FDCWD, "/dev/null", &how, sizeof how));
       }},
  };
  for (const auto& [name, attempt] : attempts) std::printf("%s %d\n", name, attempt());

  // Threads: the one the engine's libraries start, and what such a thread may
  // do to its own scheduling.
  int thread_self_affinity = -1, thread_tid_affinity = -1;
  std::thread worker([&] {
    thread_self_affinity = outcome(::sched_setaffinity(0, sizeof own_cpus, &own_cpus));
    thread_tid_affinity = outcome(::sched_setaffinity(::gettid(), sizeof own_cpus, &own_cpus));
  });
  worker.join();
  std::printf("thread 0\nthread_affinity_self %d\nthread_affinity_by_tid %d\n", thread_self_affinity,
              thread_tid_affinity);

  std::printf("victim_size %ld\nvictim2_size %ld\n", file_size(victim), file_size(victim2));
  std::printf("%s", capability_lines().c_str());
  return 0;
}
