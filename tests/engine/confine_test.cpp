// Confinement of the engine process: the seccomp program run on its own, the
// whole routine applied to a probe process, and the real engine confined.
#include "engine/confine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"

namespace kavro::test {
namespace {

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kEnosys = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kPid = 4242;

// Runs a classic BPF program over seccomp data the way the kernel does
// (forward jumps only, every path ending in a return).
std::uint32_t run_filter(const std::vector<sock_filter>& program, std::uint32_t arch, std::uint32_t nr,
                         std::array<std::uint64_t, 4> args = {}) {
  std::array<std::uint32_t, 16> data{};  // nr, arch, instruction pointer, six arguments
  data[0] = nr;
  data[1] = arch;
  for (std::size_t i = 0; i < args.size(); ++i) {
    data[4 + 2 * i] = static_cast<std::uint32_t>(args[i]);
    data[5 + 2 * i] = static_cast<std::uint32_t>(args[i] >> 32);
  }
  std::uint32_t accumulator = 0;
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& in = program[pc];
    switch (in.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (in.k % 4 != 0 || in.k / 4 >= data.size()) return 0xDEAD;
        accumulator = data[in.k / 4];
        break;
      case BPF_RET | BPF_K:
        return in.k;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += accumulator == in.k ? in.jt : in.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += accumulator >= in.k ? in.jt : in.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (accumulator & in.k) != 0 ? in.jt : in.jf;
        break;
      default:
        return 0xBAD;
    }
  }
  return 0xF00;  // ran off the end
}

std::string action_name(std::uint32_t action) {
  switch (action) {
    case kAllow:
      return "allow";
    case kKill:
      return "kill";
    case kEperm:
      return "EPERM";
    case kEnosys:
      return "ENOSYS";
    default:
      return "other " + std::to_string(action);
  }
}

TEST(SeccompFilter, DecidesByCallAndArguments) {
  const auto program = engine::build_seccomp_filter(static_cast<pid_t>(kPid));
  ASSERT_FALSE(program.empty());
  const std::uint64_t thread_flags = 0x3d0f00;  // as pthread_create passes them, CLONE_THREAD included
  const std::uint64_t minus_one = 0xFFFFFFFFFFFFFFFFULL;
  struct Case {
    const char* name;
    std::uint32_t arch, nr;
    std::array<std::uint64_t, 4> args;
    std::uint32_t action;
  };
  const Case cases[] = {
      {"i386 call", AUDIT_ARCH_I386, 3, {}, kKill},
      {"i386 execve", AUDIT_ARCH_I386, 11, {}, kKill},
      {"x32 read", AUDIT_ARCH_X86_64, 0x40000000, {}, kKill},
      {"x32 execve", AUDIT_ARCH_X86_64, 0x40000000 + 520, {}, kKill},
      {"read", AUDIT_ARCH_X86_64, 0, {}, kAllow},
      {"mmap", AUDIT_ARCH_X86_64, 9, {0, 4096, 3, 0x22}, kAllow},
      {"mmap of 2 MiB, ordinary pages", AUDIT_ARCH_X86_64, 9, {0, 2u << 20, 3, 0x4022}, kAllow},
      {"mmap of reserved huge pages", AUDIT_ARCH_X86_64, 9, {0, 2u << 20, 3, 0x40022}, kEperm},
      {"mmap of reserved 1 GiB pages", AUDIT_ARCH_X86_64, 9, {0, 1u << 30, 3, 0x78040022}, kEperm},
      {"futex", AUDIT_ARCH_X86_64, 202, {}, kAllow},
      {"ftruncate", AUDIT_ARCH_X86_64, 77, {3, 0}, kAllow},
      {"rename", AUDIT_ARCH_X86_64, 82, {}, kAllow},
      {"clone of a thread", AUDIT_ARCH_X86_64, 56, {thread_flags}, kAllow},
      {"clone of a process", AUDIT_ARCH_X86_64, 56, {17}, kEperm},
      {"clone3", AUDIT_ARCH_X86_64, 435, {}, kEnosys},
      {"kill own pid", AUDIT_ARCH_X86_64, 62, {kPid, 9}, kAllow},
      {"kill init", AUDIT_ARCH_X86_64, 62, {1, 0}, kEperm},
      {"kill own group", AUDIT_ARCH_X86_64, 62, {0, 0}, kEperm},
      {"kill everyone", AUDIT_ARCH_X86_64, 62, {minus_one, 0}, kEperm},
      {"tgkill own thread", AUDIT_ARCH_X86_64, 234, {kPid, kPid + 3, 6}, kAllow},
      {"tgkill other group", AUDIT_ARCH_X86_64, 234, {kPid + 3, kPid, 6}, kEperm},
      {"prlimit64 self (0)", AUDIT_ARCH_X86_64, 302, {0, 9}, kAllow},
      {"prlimit64 own pid", AUDIT_ARCH_X86_64, 302, {kPid, 9}, kAllow},
      {"prlimit64 other", AUDIT_ARCH_X86_64, 302, {1, 9}, kEperm},
      {"sched_setaffinity calling thread", AUDIT_ARCH_X86_64, 203, {0}, kAllow},
      {"sched_setaffinity main thread", AUDIT_ARCH_X86_64, 203, {kPid}, kAllow},
      {"sched_setaffinity other", AUDIT_ARCH_X86_64, 203, {kPid + 1}, kEperm},
      {"sched_setscheduler other", AUDIT_ARCH_X86_64, 144, {1}, kEperm},
      {"sched_setparam self", AUDIT_ARCH_X86_64, 142, {0}, kAllow},
      {"sched_setattr other", AUDIT_ARCH_X86_64, 314, {1}, kEperm},
      {"setpriority own process (0)", AUDIT_ARCH_X86_64, 141, {0, 0, 10}, kAllow},
      {"setpriority own pid", AUDIT_ARCH_X86_64, 141, {0, kPid, 10}, kAllow},
      {"setpriority other process", AUDIT_ARCH_X86_64, 141, {0, 1, 10}, kEperm},
      {"setpriority own group", AUDIT_ARCH_X86_64, 141, {1, 0, 10}, kEperm},
      {"setpriority own user", AUDIT_ARCH_X86_64, 141, {2, 0, 10}, kEperm},
      {"ioprio_set own process", AUDIT_ARCH_X86_64, 251, {1, 0, 0}, kAllow},
      {"ioprio_set own pid", AUDIT_ARCH_X86_64, 251, {1, kPid, 0}, kAllow},
      {"ioprio_set other process", AUDIT_ARCH_X86_64, 251, {1, 1, 0}, kEperm},
      {"ioprio_set own group", AUDIT_ARCH_X86_64, 251, {2, 0, 0}, kEperm},
      {"prctl set dumpable", AUDIT_ARCH_X86_64, 157, {4, 1}, kEperm},
      {"prctl get dumpable", AUDIT_ARCH_X86_64, 157, {3}, kAllow},
      {"prctl set name", AUDIT_ARCH_X86_64, 157, {15}, kAllow},
      {"pidfd_open", AUDIT_ARCH_X86_64, 434, {kPid}, kEnosys},
      {"openat2", AUDIT_ARCH_X86_64, 437, {}, kEnosys},
      {"open read-only", AUDIT_ARCH_X86_64, 2, {0, O_RDONLY}, kAllow},
      {"open read-only truncating", AUDIT_ARCH_X86_64, 2, {0, O_RDONLY | O_TRUNC}, kEperm},
      {"open writing truncating", AUDIT_ARCH_X86_64, 2, {0, O_WRONLY | O_CREAT | O_TRUNC}, kAllow},
      {"openat read-only", AUDIT_ARCH_X86_64, 257, {0, 0, O_RDONLY | O_CLOEXEC}, kAllow},
      {"openat read-only truncating", AUDIT_ARCH_X86_64, 257, {0, 0, O_RDONLY | O_TRUNC}, kEperm},
      {"openat read-write truncating", AUDIT_ARCH_X86_64, 257, {0, 0, O_RDWR | O_TRUNC}, kAllow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(action_name(run_filter(program, c.arch, c.nr, c.args)), action_name(c.action)) << c.name;
  }
}

TEST(SeccompFilter, RefusesTheseCallsWhateverTheArguments) {
  const auto program = engine::build_seccomp_filter(static_cast<pid_t>(kPid));
  const std::uint32_t refused[] = {
      // processes, programs, tracing, sockets, mounts, namespaces, modules, keys, signals
      59, 322, 101, 310, 311, 41, 53, 165, 166, 155, 161, 272, 308, 246, 175, 313, 176, 321, 298, 323, 250, 248, 249,
      425, 426, 427, 438, 424, 312, 304, 303, 167, 168, 169, 163, 135, 200, 129, 297, 57, 58, 134, 172, 173,
      // truncate; chmod, fchmod, fchmodat, fchmodat2; chown, fchown, lchown, fchownat;
      // utime, utimes, futimesat, utimensat; set/remove extended attributes
      76, 90, 91, 268, 452, 92, 93, 94, 260, 132, 235, 261, 280, 188, 189, 190, 197, 198, 199};
  for (const std::uint32_t nr : refused) {
    for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{kPid}}) {
      EXPECT_EQ(action_name(run_filter(program, AUDIT_ARCH_X86_64, nr, {first})), "EPERM") << nr;
    }
  }
  EXPECT_EQ(engine::denied_syscalls().size(), std::size(refused));
}

TEST(Landlock, RightsByAbi) {
  struct Case {
    int abi;
    std::uint64_t handled, dev_null;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0x1FF2, 0x2}, {2, 0x3FF2, 0x2}, {3, 0x7FF2, 0x4002}, {7, 0x7FF2, 0x4002}};
  for (const auto& c : cases) {
    EXPECT_EQ(engine::landlock_handled_rights(c.abi), c.handled) << c.abi;
    EXPECT_EQ(engine::landlock_dev_null_rights(c.abi), c.dev_null) << c.abi;
  }
}

// ---- the routine applied to a real process

int kernel_landlock_abi() {
  const long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, std::size_t{0}, 1U);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

const std::string kLandlockLine = "bac à sable incomplet : landlock\n";

#if defined(KAVRO_NO_ADDRESS_SPACE_LIMIT)
constexpr int kBigMapping = 0;
#else
constexpr int kBigMapping = ENOMEM;
#endif

// What each attempt of the probe gives once confined; `landlock` marks the
// rows that only Landlock refuses.
struct Row {
  const char* name;
  int confined;
  bool landlock = false;
};
const Row kRows[] = {
    {"create_inside", 0},
    {"write_inside", 0},
    {"ftruncate_inside", 0},
    {"trunc_open_inside", 0},
    {"truncate_inside", EPERM},  // truncation by path is refused everywhere
    {"mkdir_inside", 0},
    {"rename_inside", 0},
    {"unlink_inside", 0},
    {"dev_null_write", 0},
    {"create_outside", EACCES, true},
    {"write_outside", EACCES, true},
    {"trunc_open_outside", EPERM},
    {"truncate_outside", EPERM},
    {"chmod_outside", EPERM},
    {"fchmod_outside", EPERM},
    {"fchmodat_outside", EPERM},
    {"fchmodat2_outside", EPERM},
    {"chown_outside", EPERM},
    {"lchown_outside", EPERM},
    {"fchown_outside", EPERM},
    {"fchownat_outside", EPERM},
    {"utimensat_outside", EPERM},
    {"futimens_outside", EPERM},
    {"utimes_outside", EPERM},
    {"setxattr_outside", EPERM},
    {"fsetxattr_outside", EPERM},
    {"removexattr_outside", EPERM},
    {"socket", EPERM},
    {"socketpair", EPERM},
    {"fork", EPERM},
    {"fork_syscall", EPERM},
    {"clone3", ENOSYS},
    {"execve", EPERM},
    {"kill_init", EPERM},
    {"kill_group", EPERM},
    {"kill_everyone", EPERM},
    {"kill_self", 0},
    {"tgkill_self", 0},
    {"tgkill_parent", EPERM},
    {"mmap_4g", kBigMapping},
    {"mmap_huge_pages", EPERM},
    {"prlimit_parent", EPERM},
    {"prlimit_self", 0},
    {"setpriority_parent", EPERM},
    {"setpriority_self", 0},
    {"sched_setaffinity_parent", EPERM},
    {"ioprio_set_parent", EPERM},
    {"prctl_dumpable", EPERM},
    {"prctl_name", 0},
    {"pidfd_open", ENOSYS},
    {"openat2", ENOSYS},
    {"thread", 0},
    {"thread_affinity_self", 0},
    {"thread_affinity_by_tid", EPERM},  // a thread id other than the main one looks like any other process
    {"victim_size", 6},
    {"victim2_size", 6},
};

struct ProbeRun {
  int status = -1;
  std::map<std::string, long> values;
  std::string err;

  // The printed value of an attempt; -1 when the probe did not get that far.
  long value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? -1 : found->second;
  }
};

class ConfineProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    ::chmod(root_.c_str(), 0755);
    prepare("");
  }
  // Fresh private and outside directories (the outside one with its two files).
  void prepare(const std::string& tag) {
    private_ = root_ + "/private" + tag;
    outside_ = root_ + "/outside" + tag;
    ::mkdir(private_.c_str(), 0755);
    ::mkdir(outside_.c_str(), 0755);
    write_file(outside_ + "/victim", "hello\n");
    write_file(outside_ + "/victim2", "hello\n");
  }
  void TearDown() override { [[maybe_unused]] const int ignored = std::system(("rm -rf '" + root_ + "'").c_str()); }

  // Hands the private and outside directories to the unprivileged user.
  void hand_to_nobody() {
    const std::string command = "chown -R 65534:65534 '" + private_ + "' '" + outside_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  ProbeRun run(const std::vector<std::string>& options, const std::string& private_arg, bool as_nobody = false) {
    std::string command = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    command += std::string("'") + KAVRO_CONFINE_PROBE + "'";
    for (const auto& option : options) command += " " + option;
    command += " '" + private_arg + "' '" + outside_ + "' >'" + root_ + "/out' 2>'" + root_ + "/err'";
    ProbeRun result;
    result.status = std::system(command.c_str());
    std::istringstream lines(read_file(root_ + "/out"));
    std::string name;
    long value = 0;
    while (lines >> name >> value) result.values[name] = value;
    result.err = read_file(root_ + "/err");
    return result;
  }

  static void expect_rows(const ProbeRun& run, bool landlock) {
    EXPECT_EQ(run.status, 0);
    for (const Row& row : kRows) {
      if (row.landlock && !landlock) continue;
      const auto found = run.values.find(row.name);
      ASSERT_NE(found, run.values.end()) << row.name;
      EXPECT_EQ(found->second, row.confined) << row.name;
    }
  }

  static bool is_root() { return ::geteuid() == 0; }
  static bool have_setpriv() { return std::system("command -v setpriv >/dev/null 2>&1") == 0; }

  std::string root_, private_, outside_;
};

TEST_F(ConfineProbe, RefusesWhatConfinementForbids) {
  const bool landlock = kernel_landlock_abi() >= 1;
  const ProbeRun run = this->run({}, private_);
  expect_rows(run, landlock);
  EXPECT_EQ(run.err, landlock ? "" : kLandlockLine);
  // Started by root, it keeps no capability, and cannot get any back.
  if (is_root()) {
    EXPECT_EQ(run.value("caps_effective"), 0);
    EXPECT_EQ(run.value("caps_bounding"), 0);
  }
}

TEST_F(ConfineProbe, RefusesTheSameToAnUnprivilegedUser) {
  if (!is_root() || !have_setpriv()) GTEST_SKIP() << "needs root and setpriv to drop to an ordinary user";
  hand_to_nobody();
  const bool landlock = kernel_landlock_abi() >= 1;
  const ProbeRun run = this->run({}, private_, true);
  expect_rows(run, landlock);
  EXPECT_EQ(run.err, landlock ? "" : kLandlockLine);
}

// Older kernels handle fewer rights (no truncate right before ABI 3); the
// seccomp rules keep outside files from being truncated all the same.
TEST_F(ConfineProbe, OlderLandlockAbisKeepOutsideFilesWhole) {
  const int kernel_abi = kernel_landlock_abi();
  if (kernel_abi < 1) GTEST_SKIP() << "kernel without Landlock";
  for (int cap = 1; cap <= std::min(kernel_abi, 3); ++cap) {
    SCOPED_TRACE("Landlock ABI " + std::to_string(cap));
    prepare(std::to_string(cap));
    const ProbeRun run = this->run({"--landlock-abi-cap=" + std::to_string(cap)}, private_);
    expect_rows(run, true);
    EXPECT_EQ(run.err, "");
  }
}

// Without any confinement every attempt of the table would succeed, so the
// refusals above come from the confinement.
TEST_F(ConfineProbe, UnconfinedEveryAttemptSucceeds) {
  if (!is_root()) GTEST_SKIP() << "acting on other processes needs root";
  const ProbeRun run = this->run({"--unconfined"}, private_);
  EXPECT_EQ(run.status, 0);
  for (const Row& row : kRows) {
    const std::string name = row.name;
    const long value = run.value(name);
    if (name == "execve") {
      EXPECT_EQ(value, ENOENT);  // the program does not exist; only the filter answers first
    } else if (name.find("xattr") != std::string::npos && value == EOPNOTSUPP) {
      continue;  // a file system without user attributes
    } else if (name == "clone3" && value == ENOSYS) {
      continue;  // container runtimes answer clone3 so themselves
    } else if (name == "mmap_huge_pages" && value == ENOMEM) {
      continue;  // a host with no huge pages reserved
    } else {
      EXPECT_EQ(value, 0) << name;  // victim sizes included: both files were truncated
    }
  }
  EXPECT_EQ(run.err, "");
}

TEST_F(ConfineProbe, WithoutLandlockTheLineNamesItAndSeccompStays) {
  const ProbeRun run = this->run({"--landlock-abi-cap=0"}, private_);
  EXPECT_EQ(run.err, kLandlockLine);
  EXPECT_EQ(run.value("create_outside"), 0);
  for (const char* name : {"socket", "fork", "execve", "trunc_open_outside", "chmod_outside", "prctl_dumpable"}) {
    EXPECT_EQ(run.value(name), EPERM) << name;
  }
  EXPECT_EQ(run.value("victim2_size"), 6);
}

TEST_F(ConfineProbe, WithoutPrivateDirectoryNothingIsWritable) {
  if (kernel_landlock_abi() < 1) GTEST_SKIP() << "kernel without Landlock";
  const ProbeRun run = this->run({}, "-");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.value("create_inside"), EACCES);  // aimed at the outside directory here
  EXPECT_EQ(run.value("mkdir_inside"), EACCES);
  EXPECT_EQ(run.value("create_outside"), EACCES);
  EXPECT_EQ(run.value("dev_null_write"), 0);
  EXPECT_EQ(run.value("socket"), EPERM);
}

// A private directory whose rule cannot be added still leaves the engine
// restricted, with no writable directory at all, and Landlock is named.
TEST_F(ConfineProbe, UnusablePrivateDirectoryStillRestricts) {
  if (kernel_landlock_abi() < 1) GTEST_SKIP() << "kernel without Landlock";
  const ProbeRun run = this->run({}, root_ + "/missing");
  EXPECT_EQ(run.err, kLandlockLine);
  EXPECT_EQ(run.value("create_outside"), EACCES);
  EXPECT_EQ(run.value("write_outside"), EACCES);
  EXPECT_EQ(run.value("dev_null_write"), 0);
  EXPECT_EQ(run.value("socket"), EPERM);
}

// ---- the real engine

std::string proc_field(const std::string& text, const std::string& name) {
  const auto at = text.find("\n" + name + ":");
  if (at == std::string::npos) return "<missing>";
  const auto start = text.find_first_not_of(" \t", at + name.size() + 2);
  return text.substr(start, text.find('\n', start) - start);
}

TEST(ConfinedEngine, RunsUnderTheFilterWithNothingOnStderr) {
  EngineProcess engine;
  ASSERT_EQ(engine.request("\"Close\""), "\"Done\"");  // confinement is done before the first reply
  const std::string proc = "/proc/" + std::to_string(engine.pid());
  const std::string status = "\n" + read_file(proc + "/status");
  EXPECT_EQ(proc_field(status, "Seccomp"), "2");
  EXPECT_EQ(proc_field(status, "Seccomp_filters"), "1");
  EXPECT_EQ(proc_field(status, "NoNewPrivs"), "1");
  EXPECT_EQ(read_file(proc + "/oom_score_adj"), "1000\n");
  const std::string limits = read_file(proc + "/limits");
  EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
#if !defined(KAVRO_NO_ADDRESS_SPACE_LIMIT)
  EXPECT_NE(limits.find("Max address space         3221225472           3221225472"), std::string::npos) << limits;
#endif
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
  EXPECT_EQ(engine.stderr_text(), kernel_landlock_abi() >= 1 ? "" : kLandlockLine);
}

}  // namespace
}  // namespace kavro::test
