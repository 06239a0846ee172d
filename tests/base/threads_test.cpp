// Idle cores read from the kernel's count of runnable tasks, and work spread
// over threads: every index handed out once, whatever the thread count.
#include "base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kavro::base {
namespace {

TEST(IdleCores, RunnableTasksOtherThanTheReaderTakeTheirShare) {
  struct Case {
    std::string loadavg;
    int usable, online, idle;
  };
  const std::vector<Case> cases{
      {"0.52 0.58 0.59 1/467 12345\n", 8, 8, 8},  // only the reader runs
      {"3.10 2.00 1.00 4/467 12345\n", 8, 8, 5},
      {"30.0 24.0 20.0 31/900 12345\n", 8, 8, 0},  // busier than the cores
      {"1.00 1.00 1.00 5/467 12345\n", 2, 8, 1},   // 4 others over 8 cores, 1 on our 2
      {"1.00 1.00 1.00 0/467 12345\n", 4, 4, 4},
      {"", 8, 8, 0},
      {"0.52 0.58 0.59", 8, 8, 0},
      {"0.52 0.58 0.59 x/467 1", 8, 8, 0},
      {"0.52 0.58 0.59 3", 8, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idle_cores_from(c.loadavg, c.usable, c.online), c.idle) << c.loadavg;
  }
  EXPECT_GE(usable_cores(), 1);
  EXPECT_GE(idle_cores(), 0);
  EXPECT_LE(idle_cores(), usable_cores());
}

TEST(ForEachIndex, EveryIndexOnceWhateverTheThreads) {
  for (int threads : {0, 1, 3, 64}) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> calls(count);
      for_each_index(count, threads, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << threads << " threads, index " << i;
    }
  }
}

}  // namespace
}  // namespace kavro::base
