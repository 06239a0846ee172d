#include "base/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "base/io.h"
#include "base/unique_fd.h"

namespace kavro::base {
namespace {

struct Statm {
  std::uint64_t size = 0, resident = 0;  // bytes
};

std::optional<Statm> read_statm() {
  const UniqueFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  const auto text = read_up_to(fd.get(), 128);
  if (!text) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text->c_str(), "%llu %llu", &size, &resident) != 2) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t page_bytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  return Statm{size * page_bytes, resident * page_bytes};
}

}  // namespace

std::uint64_t resident_bytes() {
  const auto statm = read_statm();
  return statm ? statm->resident : 0;
}

std::optional<std::uint64_t> address_space_left() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto statm = read_statm();
  if (!statm) return std::nullopt;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > statm->size ? cap - statm->size : 0;
}

}  // namespace kavro::base
