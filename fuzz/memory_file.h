// The fuzz input as a file, for readers that take a descriptor or a path: a
// memory file, so that runs stay off the disk and leave nothing behind.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace kavro::fuzz {

class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("kavro-fuzz", MFD_CLOEXEC)) {
    if (!fd_) std::abort();
  }

  // Replaces the whole contents.
  void assign(std::string_view bytes) {
    if (::ftruncate(fd_.get(), 0) != 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

  int fd() const { return fd_.get(); }
  // A path that opens this file, for readers that open files by name.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

 private:
  base::UniqueFd fd_;
};

}  // namespace kavro::fuzz
