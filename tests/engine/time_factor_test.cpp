// The tests' one rule for stretching waits, as tests/CMakeLists.txt
// applies it when it configures the build, so that a test program run alone
// waits as it does under ctest.
#include "time_factor.h"

#include <gtest/gtest.h>

namespace kavro::test {
namespace {

TEST(TimeFactor, ReadAsTheBuildReadsIt) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {nullptr, 1},
      {"", 1},
      {"1", 1},
      {"3", 3},
      {"100", 100},
      {"150", std::nullopt},
      {"0", std::nullopt},
      {"03", std::nullopt},
      {"1.5", std::nullopt},
      {"-2", std::nullopt},
      {"3x", std::nullopt},
      {" 3", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& [text, factor] : cases) EXPECT_EQ(parse_time_factor(text), factor) << (text ? text : "unset");
}

}  // namespace
}  // namespace kavro::test
