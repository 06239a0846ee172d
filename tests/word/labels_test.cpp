/*
 * Checks list label numbering at the edges of its ranges, and the mapping of private use symbol
 * characters to ordinary ones.
 */
#include "convert/flow/labels.h"

#include <gtest/gtest.h>

#include "base/unicode.h"

namespace kavro::convert {
namespace {

TEST(Labels, LettersAndRomans) {
  // Letters repeat rather than count in base 26: 53 is 52 / 26 + 1 = 3 times "a". Past twenty
  // repeats, at 521, the label is the decimal number.
  const std::pair<std::uint32_t, std::string> letters[] = {
      {0, "a"}, {1, "a"}, {26, "z"}, {27, "aa"}, {52, "zz"}, {53, "aaa"}, {520, std::string(20, 'z')}, {521, "521"},
  };
  for (const auto& [n, text] : letters) EXPECT_EQ(letter_label(n), text) << n;
  const std::pair<std::uint32_t, std::string> romans[] = {
      {1994, "mcmxciv"}, {3999, "mmmcmxcix"}, {4000, "4000"}, {0, "0"}, {4, "iv"}, {49, "xlix"},
  };
  for (const auto& [n, text] : romans) EXPECT_EQ(roman_label(n), text) << n;
}

TEST(Labels, SymbolPrivateUse) {
  EXPECT_EQ(base::map_symbol_private_use("\uE000\uF100x"), "\uE000\uF100x");
  EXPECT_EQ(base::map_symbol_private_use("\uF041 \uF0B7 \uF0FC \uF02D"), "\u2022 \u2022 \u2713 \u2013");
  EXPECT_EQ(base::map_symbol_private_use("a\xFF"), "a\xFF");  // broken bytes pass through
}

}  // namespace
}  // namespace kavro::convert
