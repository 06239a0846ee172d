#include "fonts/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavro::fonts {

std::optional<std::string> read_font_file(const std::string& path, bool follow_links, std::uint64_t max_bytes) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // Devices and pipes are refused before they are opened (opening some has
  // effects); O_NONBLOCK covers a FIFO put in place meanwhile, which the
  // fstat below then refuses.
  struct stat before {};
  if ((follow_links ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before)) != 0 ||
      !S_ISREG(before.st_mode)) {
    return std::nullopt;
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!follow_links) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= max_bytes) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    bool failed = false;
    while (have < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      have += static_cast<std::size_t>(got);
    }
    if (!failed) {
      bytes.resize(have);  // a file that shrank meanwhile keeps what was read
      result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace kavro::fonts
