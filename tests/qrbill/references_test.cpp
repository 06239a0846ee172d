#include "qrbill/references.h"

#include <gtest/gtest.h>

namespace kavro::qrbill {
namespace {

TEST(References, QrReference) {
  struct Case {
    std::string input;
    std::optional<std::string> reference;
  };
  const Case cases[] = {
      {"12 34", "000000000000000000000012347"},
      {"21000000000313947143000901", "210000000003139471430009017"},  // a published example
      {"", std::nullopt},
      {"abc", std::nullopt},
      {std::string(27, '1'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qr_reference(c.input), c.reference) << c.input;
}

TEST(References, CreditorReference) {
  struct Case {
    std::string input;
    std::optional<std::string> reference;
  };
  const Case cases[] = {
      {"539007547034", "RF18539007547034"},  // the standard's example
      {"5390 0754 7034", "RF18539007547034"},
      // every Unicode white space goes: no-break, narrow no-break, ideographic
      {"5390\u00A00754\u202F7034\u3000", "RF18539007547034"},
      {"\u20005390\u200A07547034\u2028", "RF18539007547034"},
      {"5390\u200B07547034", std::nullopt},  // a zero-width space is no white space
      {"", std::nullopt},
      {"ab-1", std::nullopt},
      {std::string(22, '1'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(creditor_reference(c.input), c.reference) << c.input;

  // 21 characters is the most; letters count, whatever their case.
  const auto longest = creditor_reference(std::string(21, 'a'));
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->size(), 25u);
  EXPECT_EQ(creditor_reference("abc")->substr(2, 2), creditor_reference("ABC")->substr(2, 2));
}

}  // namespace
}  // namespace kavro::qrbill
