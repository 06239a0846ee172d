#include "base/threads.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>
#include <vector>

#include "base/io.h"
#include "base/unique_fd.h"

namespace kavro::base {

int usable_cores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(1, CPU_COUNT(&cpus));
}

int idle_cores_from(std::string_view loadavg, int usable, int online) {
  // "0.52 0.58 0.59 3/467 12345": the fourth field is runnable/all.
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return 0;
    ++at;
  }
  int runnable = 0;
  const auto [end, error] = std::from_chars(loadavg.data() + at, loadavg.data() + loadavg.size(), runnable);
  if (error != std::errc() || end == loadavg.data() + at || end == loadavg.data() + loadavg.size() || *end != '/') {
    return 0;
  }
  // Other tasks spread over every core; only those on ours take our share.
  const long others = std::max(0, runnable - 1);
  const long on_ours = others * usable / std::max(1, std::max(online, usable));
  return static_cast<int>(std::clamp<long>(usable - on_ours, 0, usable));
}

int idle_cores() {
  // A file of the kernel's that reports size 0: read as far as it goes.
  const UniqueFd fd(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char text[256];
  const ssize_t n = retry_interrupted([&] { return ::read(fd.get(), text, sizeof text); });
  if (n <= 0) return 0;
  const int online = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  return idle_cores_from(std::string_view(text, static_cast<std::size_t>(n)), usable_cores(), online);
}

void for_each_index(std::size_t count, int threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  std::vector<std::thread> helpers;
  const auto wanted = static_cast<std::size_t>(std::max(1, threads)) - 1;
  try {
    while (helpers.size() < std::min(wanted, count > 0 ? count - 1 : 0)) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: those started and this one share the work.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace kavro::base
