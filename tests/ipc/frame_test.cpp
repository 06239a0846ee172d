/*
 * Checks message framing against in-memory streams: a frame is a four-byte little-endian length
 * followed by that many bytes. MemorySource feeds prepared bytes to read_frame and counts what was
 * taken; MemorySink collects what the writers emit for a byte-by-byte comparison.
 */
#include "ipc/frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavro::ipc {
namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  ssize_t read_some(void* buffer, std::size_t size) override {
    // Clipped to what is left, so reads at the end return 0, which signals end of input. It also
    // keeps at_ within the data, so the subtraction cannot wrap.
    const std::size_t n = std::min(size, data_.size() - at_);
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  std::size_t consumed() const { return at_; }

 private:
  std::string data_;
  std::size_t at_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  bool write_all(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// Lowest byte first: header(6) gives 06 00 00 00, and header(268'435'456) gives 00 00 00 10.
std::string header(std::uint32_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

TEST(Frame, ReadsBodiesAndStopsAtTheEnd) {
  MemorySource source(header(6) + "\"Info\"" + header(0));
  std::string body;
  EXPECT_EQ(read_frame(source, body), FrameStatus::ok);
  EXPECT_EQ(body, "\"Info\"");
  EXPECT_EQ(read_frame(source, body), FrameStatus::ok);
  EXPECT_EQ(body, "");
  // Input that ends between frames is a normal end, not a broken frame.
  EXPECT_EQ(read_frame(source, body), FrameStatus::end_of_input);
}

TEST(Frame, LimitIsTwoToTheTwentyEight) {
  // The largest length is accepted (the body is then awaited, and here cut short).
  MemorySource at_limit(header(268'435'456) + "abc");
  std::string body;
  EXPECT_EQ(read_frame(at_limit, body), FrameStatus::broken);
  // Four header bytes plus the three of "abc".
  EXPECT_EQ(at_limit.consumed(), 7u);  // it went on reading the body

  MemorySource over(header(268'435'457) + "abc");
  EXPECT_EQ(read_frame(over, body), FrameStatus::broken);
  EXPECT_EQ(over.consumed(), 4u);  // nothing read past the header
}

TEST(Frame, CutShortHeaderIsBroken) {
  // The explicit length keeps the zero byte, which would otherwise end the literal. Two of four
  // header bytes is a broken frame, not end_of_input.
  MemorySource source(std::string("\x05\x00", 2));
  std::string body;
  EXPECT_EQ(read_frame(source, body), FrameStatus::broken);
}

TEST(Frame, DoneReplyBytes) {
  MemorySink sink;
  ASSERT_TRUE(write_reply(sink, kReplyJson, "\"Done\""));
  // The length counts the kind byte too: 1 + 6 bytes of "Done" with its quotes makes 7, and the
  // four length bytes bring the total to 11.
  EXPECT_EQ(sink.bytes, std::string("\x07\x00\x00\x00\x00\"Done\"", 11));
}

TEST(Frame, EmptyRawReply) {
  MemorySink sink;
  ASSERT_TRUE(write_reply(sink, kReplyRaw, ""));
  EXPECT_EQ(sink.bytes, std::string("\x01\x00\x00\x00\x01", 5));
}

TEST(Frame, RequestWriterRefusesOversizedBodies) {
  MemorySink sink;
  const std::string big(kMaxFrameBody + 1, ' ');
  EXPECT_FALSE(write_frame(sink, big));
  // The size is checked before writing, so not even a header goes out.
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace kavro::ipc
