// The engine's pipes as the exchange sees them: a request sink written without
// a user-space buffer and a reply source read through an 8 KiB buffer. The
// system calls underneath sit behind PipeCalls so tests can inject short reads,
// interrupted calls and failures.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavro::app {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class PipeCalls {
 public:
  virtual ~PipeCalls() = default;
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
};

// The real system calls.
PipeCalls& system_pipe_calls();

// Where request frames go. A failure carries the system's text.
class RequestSink {
 public:
  virtual ~RequestSink() = default;
  // Writes every byte (interrupted writes are repeated; a write that accepts
  // no byte is a failure).
  virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
};

// Where reply frames come from.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Up to `size` bytes; 0 at the end of data; a failure carries the system's text.
  virtual std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size) = 0;
};

class FdRequestSink final : public RequestSink {
 public:
  explicit FdRequestSink(UniqueFd fd, PipeCalls& calls = system_pipe_calls()) : fd_(std::move(fd)), calls_(calls) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override;

 private:
  UniqueFd fd_;
  PipeCalls& calls_;
};

inline constexpr std::size_t kReplyReadBuffer = 8 * 1024;

class FdReplySource final : public ReplySource {
 public:
  explicit FdReplySource(UniqueFd fd, PipeCalls& calls = system_pipe_calls()) : fd_(std::move(fd)), calls_(calls) {}
  std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size) override;

 private:
  UniqueFd fd_;
  PipeCalls& calls_;
  char buffer_[kReplyReadBuffer];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The system's text for an errno value.
std::string system_error_text(int error);

}  // namespace kavro::app
