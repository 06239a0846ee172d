#include "engine/confine.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string_view>

#include "base/io.h"
#include "base/unique_fd.h"
#include "engine/limits.h"

namespace kavro::engine {
namespace {

// ---- Landlock (declared here: the system headers may predate the rights used)

constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3

constexpr std::uint64_t kAbi1Rights = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg |
                                      kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;

constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

// Only the file-system field: newer kernels accept the shorter structure.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
};

struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

bool add_path_rule(const base::UniqueFd& ruleset, const char* path, std::uint64_t rights) {
  const base::UniqueFd target(::open(path, O_PATH | O_CLOEXEC));
  if (!target) return false;
  const PathBeneathAttr rule{rights, target.get()};
  return ::syscall(__NR_landlock_add_rule, ruleset.get(), kRulePathBeneath, &rule, 0U) == 0;
}

bool restrict_file_system(const std::optional<std::string>& private_dir, int abi_cap) {
  const long version = ::syscall(__NR_landlock_create_ruleset, nullptr, std::size_t{0}, kCreateRulesetVersion);
  const int abi = static_cast<int>(std::min<long>(version, abi_cap));
  if (abi < 1) return false;
  const RulesetAttr attr{landlock_handled_rights(abi)};
  const base::UniqueFd ruleset(static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attr, sizeof attr, 0U)));
  if (!ruleset) return false;
  const bool directory_added = !private_dir || add_path_rule(ruleset, private_dir->c_str(), attr.handled_access_fs);
  add_path_rule(ruleset, "/dev/null", landlock_dev_null_rights(abi));
  // Restrict even when the private directory could not be added: an engine
  // that can write nowhere is better than one that can write anywhere.
  const bool restricted = ::syscall(__NR_landlock_restrict_self, ruleset.get(), 0U) == 0;
  return restricted && directory_added;
}

// ---- seccomp

// x86-64 system-call numbers; the program checks the architecture first.
namespace nr {
constexpr std::uint32_t open = 2, truncate = 76, chmod = 90, fchmod = 91, chown = 92, fchown = 93, lchown = 94,
                        utime = 132, setpriority = 141, sched_setparam = 142, sched_setscheduler = 144, prctl = 157,
                        setxattr = 188, lsetxattr = 189, fsetxattr = 190, removexattr = 197, lremovexattr = 198,
                        fremovexattr = 199, sched_setaffinity = 203, utimes = 235, ioprio_set = 251, openat = 257,
                        fchownat = 260, futimesat = 261, fchmodat = 268, utimensat = 280, prlimit64 = 302,
                        sched_setattr = 314, pidfd_open = 434, clone3 = 435, openat2 = 437, fchmodat2 = 452, clone = 56,
                        kill = 62, tgkill = 234, mmap = 9;
}  // namespace nr

constexpr std::uint32_t kArchX86_64 = AUDIT_ARCH_X86_64;
constexpr std::uint32_t kX32Bit = 0x40000000;
constexpr std::uint32_t kCloneThread = 0x10000;
constexpr std::uint32_t kPrioProcess = 0;
constexpr std::uint32_t kIoprioWhoProcess = 1;
constexpr std::uint32_t kSetDumpable = 4;
constexpr std::uint32_t kOpenTruncate = 01000;
constexpr std::uint32_t kOpenAccessMode = 03;
constexpr std::uint32_t kMapHugetlb = 0x40000;

constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kEnosys = SECCOMP_RET_ERRNO | ENOSYS;

constexpr std::uint32_t kOffsetNr = 0;
constexpr std::uint32_t kOffsetArch = 4;
// Low 32 bits of an argument (little endian); every argument tested is an int.
constexpr std::uint32_t argument(unsigned index) { return 16 + 8 * index; }

// Classic BPF with named jump targets, so that rules can be added without
// counting instructions by hand.
class FilterBuilder {
 public:
  struct Label {
    std::size_t id;
  };

  Label label() {
    targets_.push_back(kUnplaced);
    return Label{targets_.size() - 1};
  }
  void place(Label at) { targets_[at.id] = code_.size(); }

  void load(std::uint32_t offset) { emit(BPF_LD | BPF_W | BPF_ABS, offset); }
  void ret(std::uint32_t action) { emit(BPF_RET | BPF_K, action); }

  // Goes to `yes` when the test holds and to `no` otherwise; an absent target
  // is the next instruction.
  void jump(unsigned test, std::uint32_t value, std::optional<Label> yes, std::optional<Label> no) {
    jumps_.push_back(Jump{code_.size(), yes, no});
    emit(BPF_JMP | test | BPF_K, value);
  }
  void jump_if_equal(std::uint32_t value, Label yes) { jump(BPF_JEQ, value, yes, std::nullopt); }

  // The finished program, or nothing when a label was never placed or lies
  // beyond the reach of a conditional jump.
  std::optional<std::vector<sock_filter>> finish() const {
    std::vector<sock_filter> program = code_;
    for (const Jump& j : jumps_) {
      const auto yes = offset(j.at, j.yes);
      const auto no = offset(j.at, j.no);
      if (!yes || !no) return std::nullopt;
      program[j.at].jt = *yes;
      program[j.at].jf = *no;
    }
    return program;
  }

 private:
  static constexpr std::size_t kUnplaced = static_cast<std::size_t>(-1);

  struct Jump {
    std::size_t at;
    std::optional<Label> yes, no;
  };

  void emit(unsigned code, std::uint32_t k) { code_.push_back(sock_filter{static_cast<std::uint16_t>(code), 0, 0, k}); }

  std::optional<std::uint8_t> offset(std::size_t at, std::optional<Label> target) const {
    if (!target) return 0;
    const std::size_t to = targets_[target->id];
    if (to == kUnplaced || to <= at || to - at - 1 > 255) return std::nullopt;
    return static_cast<std::uint8_t>(to - at - 1);
  }

  std::vector<sock_filter> code_;
  std::vector<std::size_t> targets_;
  std::vector<Jump> jumps_;
};

void write_failure_line(const std::vector<const char*>& failures) {
  if (failures.empty()) return;
  std::string line = "bac à sable incomplet : ";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) line += ", ";
    line += failures[i];
  }
  line += '\n';
  (void)base::write_all(STDERR_FILENO, line);
}

bool install_seccomp() {
#if defined(__x86_64__)
  std::vector<sock_filter> program = build_seccomp_filter(::getpid());
  if (program.empty()) return false;
  const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_SECCOMP, static_cast<unsigned long>(SECCOMP_MODE_FILTER), &fprog) == 0;
#else
  return false;  // the program is written for the x86-64 table only
#endif
}

// The kernel's OOM killer then picks an engine before the application.
void offer_to_oom_killer() {
  const base::UniqueFd adj(::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
  if (!adj) return;
  (void)base::write_all(adj.get(), "1000");
}

// An engine started by root gives up every capability, the bounding set
// first (that needs CAP_SETPCAP, which goes last), so that nothing it could
// run would get them back. An engine without capabilities has nothing to do.
bool drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  bool held = false;
  for (const auto& word : data) held = held || word.permitted != 0 || word.effective != 0 || word.inheritable != 0;
  if (!held && ::geteuid() != 0) return true;
  bool dropped = true;
  for (unsigned long cap = 0; cap < 64; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0UL, 0UL, 0UL) != 1) continue;  // beyond the kernel's list, or gone
    dropped = ::prctl(PR_CAPBSET_DROP, cap, 0UL, 0UL, 0UL) == 0 && dropped;
  }
  // Ambient capabilities are recent; a kernel without them has none to clear.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0UL, 0UL, 0UL) != 0 && errno != EINVAL) dropped = false;
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, none) == 0 && dropped;
}

bool set_limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

std::uint64_t landlock_handled_rights(int abi) {
  if (abi < 1) return 0;
  if (abi == 1) return kAbi1Rights;
  if (abi == 2) return kAbi1Rights | kRefer;
  return kAbi1Rights | kRefer | kTruncate;
}

std::uint64_t landlock_dev_null_rights(int abi) {
  if (abi < 1) return 0;
  return abi >= 3 ? kWriteFile | kTruncate : kWriteFile;
}

const std::vector<std::uint32_t>& denied_syscalls() {
  static const std::vector<std::uint32_t> numbers = {
      59, 322,             // execve, execveat
      101, 310, 311,       // ptrace, process_vm_readv, process_vm_writev
      41, 53,              // socket, socketpair
      165, 166, 155, 161,  // mount, umount2, pivot_root, chroot
      272, 308,            // unshare, setns
      246, 175, 313, 176,  // kexec_load, init_module, finit_module, delete_module
      321, 298, 323,       // bpf, perf_event_open, userfaultfd
      250, 248, 249,       // keyctl, add_key, request_key
      425, 426, 427,       // io_uring_setup, io_uring_enter, io_uring_register
      438, 424, 312,       // pidfd_getfd, pidfd_send_signal, kcmp
      304, 303,            // open_by_handle_at, name_to_handle_at
      167, 168, 169, 163,  // swapon, swapoff, reboot, acct
      135,                 // personality
      200, 129, 297,       // tkill, rt_sigqueueinfo, rt_tgsigqueueinfo
      57, 58,              // fork, vfork
      134, 172, 173,       // uselib, iopl, ioperm
      // file metadata that Landlock does not guard (truncation by path only
      // from ABI 3): sizes by path, modes, owners, times, extended attributes
      nr::truncate, nr::chmod, nr::fchmod, nr::fchmodat, nr::fchmodat2, nr::chown, nr::fchown, nr::lchown, nr::fchownat,
      nr::utime, nr::utimes, nr::futimesat, nr::utimensat, nr::setxattr, nr::lsetxattr, nr::fsetxattr, nr::removexattr,
      nr::lremovexattr, nr::fremovexattr};
  return numbers;
}

namespace {

// The blocks of the filter: its four endings, and where the arguments of
// each kind of call are checked.
struct FilterBlocks {
  FilterBuilder::Label allow, eperm, enosys, kill;
  FilterBuilder::Label clone, to_own_pid, to_self, priority, io_priority, prctl, open_flags, openat_flags, mmap_flags;
};

// The architecture, then the call's number: allowed, refused, or on to the
// block that checks its arguments.
void dispatch_by_number(FilterBuilder& f, const FilterBlocks& b) {
  f.load(kOffsetArch);
  f.jump(BPF_JEQ, kArchX86_64, std::nullopt, b.kill);
  f.load(kOffsetNr);
  f.jump(BPF_JGE, kX32Bit, b.kill, std::nullopt);

  f.jump_if_equal(nr::clone, b.clone);
  // ENOSYS, not EPERM: callers (pthread_create among them) fall back to the
  // older call, which the rules here govern.
  for (std::uint32_t n : {nr::clone3, nr::pidfd_open, nr::openat2}) f.jump_if_equal(n, b.enosys);
  for (std::uint32_t n : {nr::kill, nr::tgkill}) f.jump_if_equal(n, b.to_own_pid);
  for (std::uint32_t n :
       {nr::prlimit64, nr::sched_setaffinity, nr::sched_setscheduler, nr::sched_setparam, nr::sched_setattr}) {
    f.jump_if_equal(n, b.to_self);
  }
  f.jump_if_equal(nr::setpriority, b.priority);
  f.jump_if_equal(nr::ioprio_set, b.io_priority);
  f.jump_if_equal(nr::prctl, b.prctl);
  f.jump_if_equal(nr::open, b.open_flags);
  f.jump_if_equal(nr::openat, b.openat_flags);
  f.jump_if_equal(nr::mmap, b.mmap_flags);
  for (std::uint32_t n : denied_syscalls()) f.jump_if_equal(n, b.eperm);
  f.ret(kAllow);
}

void check_arguments(FilterBuilder& f, const FilterBlocks& b, std::uint32_t own) {
  // A thread shares the process; anything else would be a new process.
  f.place(b.clone);
  f.load(argument(0));
  f.jump(BPF_JSET, kCloneThread, b.allow, b.eperm);

  // Signals only to the engine's own thread group.
  f.place(b.to_own_pid);
  f.load(argument(0));
  f.jump(BPF_JEQ, own, b.allow, b.eperm);

  // Limits and scheduling of the engine itself: 0 is the calling thread (or
  // process), the own pid its main thread. Other thread ids of the engine
  // cannot be told apart from other processes here and are refused.
  f.place(b.to_self);
  f.load(argument(0));
  f.jump(BPF_JEQ, 0, b.allow, std::nullopt);
  f.jump(BPF_JEQ, own, b.allow, b.eperm);

  f.place(b.priority);
  f.load(argument(0));
  f.jump(BPF_JEQ, kPrioProcess, std::nullopt, b.eperm);
  f.load(argument(1));
  f.jump(BPF_JEQ, 0, b.allow, std::nullopt);
  f.jump(BPF_JEQ, own, b.allow, b.eperm);

  f.place(b.io_priority);
  f.load(argument(0));
  f.jump(BPF_JEQ, kIoprioWhoProcess, std::nullopt, b.eperm);
  f.load(argument(1));
  f.jump(BPF_JEQ, 0, b.allow, std::nullopt);
  f.jump(BPF_JEQ, own, b.allow, b.eperm);

  // Once not dumpable, the engine stays so.
  f.place(b.prctl);
  f.load(argument(0));
  f.jump(BPF_JEQ, kSetDumpable, b.eperm, b.allow);

  // The host's reserved huge pages, taken, would stay the engine's for as
  // long as it lives (its allocator never gives them back): refused, the
  // allocator takes ordinary pages, which the system may back with
  // transparent huge pages.
  f.place(b.mmap_flags);
  f.load(argument(3));
  f.jump(BPF_JSET, kMapHugetlb, b.eperm, b.allow);

  // O_TRUNC on a read-only open still truncates, and Landlock before ABI 3
  // sees no write in it; a writing open is Landlock's to judge.
  for (const auto& [block, flags] : {std::pair{b.open_flags, 1U}, std::pair{b.openat_flags, 2U}}) {
    f.place(block);
    f.load(argument(flags));
    f.jump(BPF_JSET, kOpenTruncate, std::nullopt, b.allow);
    f.jump(BPF_JSET, kOpenAccessMode, b.allow, b.eperm);
  }
}

}  // namespace

std::vector<sock_filter> build_seccomp_filter(pid_t pid) {
  FilterBuilder f;
  const FilterBlocks blocks{f.label(), f.label(), f.label(), f.label(), f.label(), f.label(), f.label(),
                            f.label(), f.label(), f.label(), f.label(), f.label(), f.label()};
  dispatch_by_number(f, blocks);
  check_arguments(f, blocks, static_cast<std::uint32_t>(pid));

  f.place(blocks.allow);
  f.ret(kAllow);
  f.place(blocks.eperm);
  f.ret(kEperm);
  f.place(blocks.enosys);
  f.ret(kEnosys);
  f.place(blocks.kill);
  f.ret(kKill);

  auto program = f.finish();
  return program ? std::move(*program) : std::vector<sock_filter>{};
}

void confine_process_with_abi_cap(const std::optional<std::string>& private_dir, int landlock_abi_cap) {
  offer_to_oom_killer();
  std::vector<const char*> failures;
  if (!set_limit(RLIMIT_CORE, 0)) failures.push_back("core dump");
#if !defined(KAVRO_NO_ADDRESS_SPACE_LIMIT)
  if (!set_limit(RLIMIT_AS, kAddressSpaceLimit)) failures.push_back("mémoire");
#endif
  if (::prctl(PR_SET_DUMPABLE, 0UL, 0UL, 0UL, 0UL) != 0) failures.push_back("dumpable");
  if (!drop_capabilities()) failures.push_back("capacités");
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0) {
    failures.push_back("no_new_privs");
  } else {
    if (!restrict_file_system(private_dir, landlock_abi_cap)) failures.push_back("landlock");
    if (!install_seccomp()) failures.push_back("seccomp");
  }
  write_failure_line(failures);
}

void confine_process(const std::optional<std::string>& private_dir) {
  confine_process_with_abi_cap(private_dir, std::numeric_limits<int>::max());
}

}  // namespace kavro::engine
