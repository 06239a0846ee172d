// The recognition runtime's tensor memory without the runtime: where blocks
// of each size come from, what is kept for later runs, and when it goes back
// to the system.
#include "scan/ocr/tensor_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kavro::scan {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::uintptr_t address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);  // NOLINT(*-reinterpret-cast): address arithmetic
}

// Whether the page holding `p` is mapped in this process.
bool mapped(const void* p) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const char* start = static_cast<const char*>(p) - address(p) % page;
  unsigned char resident = 0;
  return ::mincore(const_cast<char*>(start), page, &resident) == 0 ||  // NOLINT(*-const-cast): only looked at
         errno != ENOMEM;
}

TEST(TensorMemory, BlocksAreAlignedWritableAndTheLargerOnesStartOnHugePages) {
  TensorMemory memory;
  memory.begin_run();
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{1000}, 900 * std::size_t{1024}, 1 * kMiB, 3 * kMiB, 8 * kMiB - 64, 40 * kMiB}) {
    void* p = memory.allocate(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(address(p) % TensorMemory::kAlignment, 0U) << size;
    // Past the block's header, which is as long as the alignment.
    if (size + TensorMemory::kAlignment >= TensorMemory::kKeptFrom) {
      EXPECT_EQ((address(p) - TensorMemory::kAlignment) % TensorMemory::kHugePage, 0U) << size;
    }
    std::memset(p, 0xA5, size);
    blocks.emplace_back(p, size);
  }
  for (const auto& [p, size] : blocks) memory.release(p);
  memory.end_run();
  EXPECT_EQ(memory.allocate(SIZE_MAX - 8), nullptr);
}

TEST(TensorMemory, MiddleBlocksAreKeptAcrossRunsUntilGivenBack) {
  TensorMemory memory;
  // Lengths in whole huge pages, the header included.
  memory.begin_run();
  void* four = memory.allocate(3 * kMiB);
  void* eight = memory.allocate(7 * kMiB);
  memory.release(four);
  memory.release(eight);
  memory.end_run();
  EXPECT_EQ(memory.kept_bytes(), 12 * kMiB);
  EXPECT_TRUE(mapped(four));

  // The next run: the smallest kept block that fits, else a new one.
  memory.begin_run();
  void* small = memory.allocate(3 * kMiB / 2);
  EXPECT_EQ(small, four);
  void* seven = memory.allocate(7 * kMiB);
  EXPECT_EQ(seven, eight);
  void* six = memory.allocate(5 * kMiB);
  EXPECT_EQ(memory.kept_bytes(), 0U);
  memory.release(small);
  memory.release(seven);
  memory.end_run();

  // A block in use stays usable when the kept ones go, and is kept again
  // when released.
  memory.give_back_kept();
  EXPECT_EQ(memory.kept_bytes(), 0U);
  EXPECT_FALSE(mapped(four));
  EXPECT_FALSE(mapped(eight));
  std::memset(six, 1, 5 * kMiB);
  memory.release(six);
  EXPECT_EQ(memory.kept_bytes(), 6 * kMiB);
  memory.give_back_kept();
  EXPECT_FALSE(mapped(six));
}

TEST(TensorMemory, LargeBlocksServeTheirRunsAndGoBackWhenTheLastEnds) {
  TensorMemory memory;
  memory.begin_run();
  memory.begin_run();  // another thread's
  void* first = memory.allocate(20 * kMiB);
  memory.release(first);
  EXPECT_EQ(memory.allocate(20 * kMiB), first);  // the layers' equal shapes
  memory.release(first);
  memory.end_run();
  EXPECT_TRUE(mapped(first));
  memory.end_run();
  EXPECT_FALSE(mapped(first));
  EXPECT_EQ(memory.kept_bytes(), 0U);
}

}  // namespace
}  // namespace kavro::scan
