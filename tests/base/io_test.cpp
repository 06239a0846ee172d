/*
 * Exercises the descriptor and file helpers against real pipes and files. Subclasses of FdCalls
 * are passed into the helpers to force short, interrupted and stuck transfers that the kernel
 * would rarely produce on demand. The file tests work in a scratch directory named after the
 * process and remove it at their end.
 */
#include "base/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/unique_fd.h"

namespace kavro::base {
namespace {

// Moves one byte per call and is interrupted before every other call.
class ChoppyCalls final : public FdCalls {
 public:
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (interrupt()) return -1;
    return FdCalls::read(fd, buffer, std::min<std::size_t>(size, 1));
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (interrupt()) return -1;
    return FdCalls::write(fd, data, std::min<std::size_t>(size, 1));
  }

 private:
  // Flips first, so the very first call fails with EINTR and the second goes through. Reads and
  // writes share the flag: writing "hello" takes ten calls, five of them interrupted.
  bool interrupt() {
    flip_ = !flip_;
    if (flip_) errno = EINTR;
    return flip_;
  }
  bool flip_ = false;
};

class StuckCalls final : public FdCalls {
 public:
  ssize_t write(int, const void*, std::size_t) override { return 0; }
};

// Owns both ends, so a test can close one early with reset() to signal the end of data or a lost
// reader.
struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

std::filesystem::path scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  auto dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / ("base-io-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

TEST(Io, ShortAndInterruptedTransfersMoveEveryByte) {
  Pipe pipe;
  ChoppyCalls calls;
  ASSERT_TRUE(write_all(pipe.write_end.get(), "hello", calls));
  // Without this the loop below would never see a read of 0 and would block once the pipe is
  // empty.
  pipe.write_end.reset();
  std::string got;
  char buffer[8];
  for (;;) {
    const auto n = read_some(pipe.read_end.get(), buffer, sizeof buffer, calls);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    got.append(buffer, *n);
  }
  EXPECT_EQ(got, "hello");
}

TEST(Io, WriteThatAcceptsNothingAndClosedPipesFail) {
  Pipe pipe;
  StuckCalls stuck;
  // A write that returns 0 sets no errno, so the failure is reported as error 0 instead of being
  // retried forever.
  EXPECT_EQ(write_all(pipe.write_end.get(), "x", stuck).error(), 0);
  pipe.read_end.reset();
  EXPECT_EQ(write_all(pipe.write_end.get(), "x").error(), EPIPE);  // the test binary ignores SIGPIPE
  EXPECT_EQ(read_some(-1, nullptr, 0).error(), EBADF);
}

TEST(Io, ReadUpToStopsAtTheLimitOrTheEnd) {
  Pipe pipe;
  ASSERT_TRUE(write_all(pipe.write_end.get(), "0123456789"));
  pipe.write_end.reset();
  // Takes four bytes and leaves the other six in the pipe for the next call, which ends at the
  // closed writer, short of its limit of 100.
  EXPECT_EQ(read_up_to(pipe.read_end.get(), 4).value(), "0123");
  EXPECT_EQ(read_up_to(pipe.read_end.get(), 100).value(), "456789");
}

TEST(Io, ReadsRegularFilesOnly) {
  const auto file = scratch("file.bin");
  // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
  // before it is read.
  std::ofstream(file, std::ios::binary) << "abcdef";
  EXPECT_EQ(read_regular_file(file, {}).value(), "abcdef");
  EXPECT_EQ(read_regular_file(file, {.max_bytes = 5}).error(), FileReadError::too_large);

  const auto link = scratch("link.bin");
  // create_symlink fails if the name exists, so a leftover is removed first.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(file, link);
  EXPECT_EQ(read_regular_file(link, {}).value(), "abcdef");
  EXPECT_EQ(read_regular_file(link, {.follow_links = false}).error(), FileReadError::unavailable);

  const auto fifo = scratch("fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(fifo, {}).error(), FileReadError::unavailable);  // and does not block
  EXPECT_EQ(read_regular_file("/dev/null", {}).error(), FileReadError::unavailable);
  EXPECT_EQ(read_regular_file(scratch("missing"), {}).error(), FileReadError::unavailable);
  // The explicit length keeps the NUL inside the name; as a C string the path would end after "a".
  EXPECT_EQ(read_regular_file(std::string("a\0b", 3), {}).error(), FileReadError::unavailable);
  std::filesystem::remove_all(file.parent_path());
}

TEST(Io, ReadsExactBlocksAtAnOffset) {
  const auto file = scratch("block.bin");
  std::ofstream(file, std::ios::binary) << "0123456789";
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  char block[4];
  ASSERT_TRUE(read_exact_at(fd.get(), 3, block, sizeof block));
  EXPECT_EQ(std::string(block, 4), "3456");
  // Only two bytes remain at offset 8 of ten, and a partial block counts as failure.
  EXPECT_FALSE(read_exact_at(fd.get(), 8, block, sizeof block));  // runs past the end
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace
}  // namespace kavro::base
