// Runs a piece of a test in a child process whose address space has room for
// little more than what is mapped when it starts, so that a large allocation
// fails as it would on a machine out of memory. Header-only.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace kavro::test {

// The sanitizers' allocator reserves its own address space and aborts the
// process when an allocation fails, where the program's would throw.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryCapWorks = false;
#else
inline constexpr bool kMemoryCapWorks = true;
#endif

// The child's exit status: what `body` returned, 125 when it threw, 126 when
// the cap could not be set; -1 when the child could not run or did not exit.
inline int exit_status_with_little_memory(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) ::_exit(126);
    std::fclose(statm);
    const auto room =
        static_cast<rlim_t>(pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + (16u << 20));
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    try {
      ::_exit(body());
    } catch (...) {
      ::_exit(125);
    }
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kavro::test
