// The factor that stretches every waiting limit of the tests, as the C++
// tests and the window suites' helpers read it. tests/CMakeLists.txt defines
// it when it configures the build and gives it to every test; a program run
// alone reads it by the same rule: a whole number from 1 to 100, 1 when
// unset. Header-only, so that helpers outside the test library follow it too.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::test {

// The factor `text` gives by that rule (null: unset); nothing when the rule
// refuses it.
inline std::optional<int> parse_time_factor(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  const std::string_view digits(text);
  if (digits.size() > 3 || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int value = std::stoi(std::string(digits));
  return value <= 100 ? std::optional(value) : std::nullopt;
}

// The environment's factor; a value the rule refuses ends the program with a
// message, as it stops the configuration.
inline int time_factor() {
  static const int factor = [] {
    const char* text = std::getenv("KAVRO_TEST_TIME_FACTOR");
    const auto parsed = parse_time_factor(text);
    if (!parsed) {
      std::fprintf(stderr, "KAVRO_TEST_TIME_FACTOR must be a whole number from 1 to 100, not '%s'\n", text);
      std::exit(2);
    }
    return *parsed;
  }();
  return factor;
}

}  // namespace kavro::test
