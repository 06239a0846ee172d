// Length-prefixed frames on the engine's standard streams, for both sides:
// a 4-byte little-endian length, then the body. A reply body starts with its
// kind byte (0 JSON, 1 raw bytes), which the length counts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/io.h"
#include "ipc/limits.h"

namespace kavro::ipc {

inline constexpr std::uint8_t kReplyJson = 0;
inline constexpr std::uint8_t kReplyRaw = 1;

// Where frames are read from. read_some returns the bytes read, 0 at the end
// of input, and -1 on an error; interrupted reads are retried inside.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ssize_t read_some(void* buffer, std::size_t size) = 0;
};

// Where frames are written to. write_all returns false when any byte could
// not be written; flush pushes buffered bytes out.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write_all(const void* data, std::size_t size) = 0;
  virtual bool flush() { return true; }
};

// Buffered reader over a file descriptor (it does not own the descriptor).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ssize_t read_some(void* buffer, std::size_t size) override;

 private:
  int fd_;
  base::BufferedReader<64 * 1024> reader_;
};

// Unbuffered writer over a file descriptor (it does not own the descriptor):
// frames are handed over whole, so each write_all is already one block.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write_all(const void* data, std::size_t size) override;

 private:
  int fd_;
};

enum class FrameStatus {
  ok,
  end_of_input,  // input ended cleanly before the first byte of a header
  broken,        // cut short, too long, or a read error
};

// Reads one frame body into `body` (replaced). A length above `limit` is
// broken without reading further.
FrameStatus read_frame(ByteSource& source, std::string& body, std::uint32_t limit = kMaxFrameBody);

// Writes the length and the body, then flushes. Refuses (false, nothing
// written) a body above kMaxFrameBody.
bool write_frame(ByteSink& sink, std::string_view body);

// Writes one reply frame: the length (kind byte counted), the kind byte and
// the payload, then flushes. Refuses (false, nothing written) a reply whose
// body would pass kMaxFrameBody.
bool write_reply(ByteSink& sink, std::uint8_t kind, std::string_view payload);

}  // namespace kavro::ipc
