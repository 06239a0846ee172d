#include "base/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "base/unique_fd.h"

namespace kavro::base {

namespace {

// The first step of a growing read buffer.
constexpr std::size_t kFirstReadStep = 65'536;

}  // namespace

ssize_t FdCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t FdCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

FdCalls& system_fd_calls() {
  static FdCalls calls;
  return calls;
}

std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t size, FdCalls& calls) {
  const ssize_t got = retry_interrupted([&] { return calls.read(fd, buffer, size); });
  if (got < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(got);
}

std::expected<void, int> write_all(int fd, std::string_view bytes, FdCalls& calls) {
  while (!bytes.empty()) {
    const ssize_t put = retry_interrupted([&] { return calls.write(fd, bytes.data(), bytes.size()); });
    if (put < 0) return std::unexpected(errno);
    if (put == 0) return std::unexpected(0);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::expected<std::string, int> read_up_to(int fd, std::size_t limit) {
  std::string bytes;
  std::size_t filled = 0;
  try {
    while (filled < limit) {
      bytes.resize(std::min(limit, std::max(filled * 2, kFirstReadStep)));
      const auto got = read_some(fd, bytes.data() + filled, bytes.size() - filled);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      filled += *got;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(ENOMEM);
  } catch (const std::length_error&) {
    return std::unexpected(ENOMEM);
  }
  bytes.resize(filled);
  return bytes;
}

bool read_exact_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got =
        retry_interrupted([&] { return ::pread(fd, out + have, size - have, static_cast<off_t>(offset + have)); });
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

bool sync_fd(int fd) {
  return retry_interrupted([&] { return ::fsync(fd); }) == 0;
}

UniqueFd open_regular_file(const std::string& path, bool follow_links) {
  if (path.find('\0') != std::string::npos) return {};
  struct stat before {};
  if ((follow_links ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before)) != 0 ||
      !S_ISREG(before.st_mode)) {
    return {};
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!follow_links) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return fd;
}

bool is_special_file(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::expected<std::string, FileReadError> read_regular_file(const std::string& path, const FileReadOptions& options) {
  const UniqueFd fd = open_regular_file(path, options.follow_links);
  if (!fd) return std::unexpected(FileReadError::unavailable);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(FileReadError::unavailable);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > options.max_bytes) return std::unexpected(FileReadError::too_large);
  auto bytes = read_up_to(fd.get(), static_cast<std::size_t>(size));
  if (!bytes) return std::unexpected(bytes.error() == ENOMEM ? FileReadError::memory : FileReadError::io);
  return std::move(*bytes);
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

}  // namespace kavro::base
