// The engine's pipes as the exchange sees them: a request sink written without
// a user-space buffer and a reply source read through an 8 KiB buffer. The
// system calls underneath sit behind base::FdCalls so tests can inject short reads,
// interrupted calls and failures.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/io.h"
#include "base/unique_fd.h"

namespace kavro::app {

using base::UniqueFd;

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
  explicit FdRequestSink(UniqueFd fd, base::FdCalls& calls = base::system_fd_calls())
      : fd_(std::move(fd)), calls_(calls) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override;

 private:
  UniqueFd fd_;
  base::FdCalls& calls_;
};

inline constexpr std::size_t kReplyReadBuffer = 8 * 1024;

class FdReplySource final : public ReplySource {
 public:
  explicit FdReplySource(UniqueFd fd, base::FdCalls& calls = base::system_fd_calls())
      : fd_(std::move(fd)), reader_(calls) {}
  std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size) override;

 private:
  UniqueFd fd_;
  base::BufferedReader<kReplyReadBuffer> reader_;
};

using base::system_error_text;

}  // namespace kavro::app
