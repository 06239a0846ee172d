#include "app/client/pipes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace kavro::app {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

ssize_t PipeCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t PipeCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

PipeCalls& system_pipe_calls() {
  static PipeCalls calls;
  return calls;
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

std::expected<void, std::string> FdRequestSink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = calls_.write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("écriture : " + system_error_text(errno));
    }
    if (put == 0) return std::unexpected(std::string("écriture : aucun octet accepté"));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::expected<std::size_t, std::string> FdReplySource::read_some(char* buffer, std::size_t size) {
  if (begin_ == end_) {
    ssize_t got;
    do {
      got = calls_.read(fd_.get(), buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected("lecture : " + system_error_text(errno));
    if (got == 0) return 0;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_ + begin_, n);
  begin_ += n;
  return n;
}

}  // namespace kavro::app
