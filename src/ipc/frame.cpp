/*
 * Sends and receives messages as a four-byte little-endian length followed by that many body
 * bytes. read_frame rebuilds one body from reads of any size, and write_frame and write_reply
 * produce the matching form. A reply's kind byte counts as part of the body, so read_frame
 * delivers it as the first byte.
 */
#include "ipc/frame.h"

#include <algorithm>
#include <cstring>

#include "base/io.h"

namespace kavro::ipc {

// A failure becomes -1, which read_exact tells apart from 0, the end of input; the cause is lost.
ssize_t FdSource::read_some(void* buffer, std::size_t size) {
  const auto got = reader_.read_some(fd_, buffer, size);
  return got ? static_cast<ssize_t>(*got) : -1;
}

bool FdSink::write_all(const void* data, std::size_t size) {
  return base::write_all(fd_, std::string_view(static_cast<const char*>(data), size)).has_value();
}

namespace {

// Reads exactly `size` bytes; returns how many arrived before end or error.
std::size_t read_exact(ByteSource& source, char* out, std::size_t size, bool& failed) {
  std::size_t have = 0;
  failed = false;
  // One read may return fewer bytes than asked, so the loop goes on until the count is full.
  while (have < size) {
    const ssize_t got = source.read_some(out + have, size - have);
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  return have;
}

}  // namespace

FrameStatus read_frame(ByteSource& source, std::string& body, std::uint32_t limit) {
  unsigned char header[4];
  bool failed = false;
  const std::size_t got = read_exact(source, reinterpret_cast<char*>(header), 4, failed);
  // Input that ends between frames is a normal end; after one to three header bytes, or on a read
  // error, it is broken.
  if (got == 0 && !failed) return FrameStatus::end_of_input;
  if (got < 4) return FrameStatus::broken;
  // Bytes 05 01 00 00 give 0x105 = 261.
  const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
                               (static_cast<std::uint32_t>(header[2]) << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
  // Tested before any allocation. The body stays unread, so the stream is no longer at a frame
  // boundary.
  if (length > limit) return FrameStatus::broken;

  // Grow with the bytes that arrive instead of trusting the announced length.
  body.clear();
  body.reserve(std::min<std::size_t>(length, kInitialBodyReserve));
  while (body.size() < length) {
    const std::size_t chunk = std::min<std::size_t>(length - body.size(), kInitialBodyReserve);
    const std::size_t old = body.size();
    body.resize(old + chunk);
    const std::size_t read = read_exact(source, body.data() + old, chunk, failed);
    if (read < chunk) {
      // Leaves no partial body for the caller.
      body.clear();
      return FrameStatus::broken;
    }
  }
  return FrameStatus::ok;
}

bool write_frame(ByteSink& sink, std::string_view body) {
  // Refused before anything is written, so the stream stays in step.
  if (body.size() > kMaxFrameBody) return false;
  const auto length = static_cast<std::uint32_t>(body.size());
  const unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  return sink.write_all(header, 4) && sink.write_all(body.data(), body.size()) && sink.flush();
}

bool write_reply(ByteSink& sink, std::uint8_t kind, std::string_view payload) {
  // Uses >= because the kind byte takes one place: a payload of 3 bytes announces 4.
  if (payload.size() >= kMaxFrameBody) return false;
  const auto length = static_cast<std::uint32_t>(payload.size() + 1);
  const unsigned char header[5] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24),
                                   kind};
  return sink.write_all(header, 5) && sink.write_all(payload.data(), payload.size()) && sink.flush();
}

}  // namespace kavro::ipc
