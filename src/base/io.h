// Whole-buffer reads and writes on descriptors. Interrupted system calls are
// retried here and nowhere else; errors come back as errno values.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace kavro::base {

// Calls `call` again for as long as it fails with EINTR (a negative result
// and errno EINTR), and returns its first other result.
template <class Call>
auto retry_interrupted(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// The read and write system calls, behind an interface so tests can inject
// short transfers, interruptions and failures.
class FdCalls {
 public:
  virtual ~FdCalls() = default;
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
};

// The real system calls.
FdCalls& system_fd_calls();

// One read of at most `size` bytes: the count, 0 at the end of input.
std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t size, FdCalls& calls = system_fd_calls());

// Reads a descriptor (which it does not own) through a buffer of its own, so
// the many small reads of a frame cost one system call per buffer.
template <std::size_t Size>
class BufferedReader {
 public:
  explicit BufferedReader(FdCalls& calls = system_fd_calls()) : calls_(calls) {}

  // At most `size` bytes: the count, 0 at the end of input; the error is errno.
  std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t size) {
    if (begin_ == end_) {
      const auto got = base::read_some(fd, buffer_, Size, calls_);
      if (!got || *got == 0) return got;
      begin_ = 0;
      end_ = *got;
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(buffer, buffer_ + begin_, n);
    begin_ += n;
    return n;
  }

 private:
  FdCalls& calls_;
  char buffer_[Size];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes every byte. The error is errno, or 0 when a write accepted no byte.
std::expected<void, int> write_all(int fd, std::string_view bytes, FdCalls& calls = system_fd_calls());

// Reads until the end of input or until `limit` bytes, whichever comes first;
// the buffer grows with what arrives, not with the limit. Memory running out
// is the error ENOMEM.
std::expected<std::string, int> read_up_to(int fd, std::size_t limit);

// Fills `buffer` from `offset` on; false on an error or an early end.
bool read_exact_at(int fd, std::uint64_t offset, void* buffer, std::size_t size);

// fsync, repeated when interrupted.
bool sync_fd(int fd);

enum class FileReadError {
  unavailable,  // missing, unreadable, or not a regular file
  too_large,    // larger than the caller's limit
  io,           // a read failed
  memory,       // no memory to hold it
};

struct FileReadOptions {
  bool follow_links = true;
  std::uint64_t max_bytes = UINT64_MAX;
};

// A regular file opened for reading. Devices and pipes are refused before
// they are opened (opening some has effects, opening a FIFO waits for a
// writer), and one swapped in meanwhile is refused on the open descriptor
// without blocking. Nothing when the path names no readable regular file.
UniqueFd open_regular_file(const std::string& path, bool follow_links = true);

// Whether something other than a regular file lies at `path`, links
// followed: a folder, pipe, device or socket. False when nothing is there or
// it cannot be looked at.
bool is_special_file(const std::string& path);

// The bytes of a regular file, opened as open_regular_file does. A file that shrinks while
// it is read keeps what was read; one that grows is read to its size at open.
std::expected<std::string, FileReadError> read_regular_file(const std::string& path, const FileReadOptions& options);

// The system's text for an errno value.
std::string system_error_text(int error);

}  // namespace kavro::base
