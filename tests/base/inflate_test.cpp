#include "base/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace kavro::base {
namespace {

// Deflates with zlib itself: a zlib stream, or bare deflate data.
std::string deflated(const std::string& data, InflateFormat format) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, format == InflateFormat::raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));  // NOLINT(*-const-cast): zlib's C interface
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string text(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += "line " + std::to_string(i * 7919 % 100'003) + "\n";
  out.resize(size);
  return out;
}

TEST(Inflate, BoundedByItsLimitTheFormatAndTheData) {
  const std::string plain = text(100'000);
  const std::string zlib = deflated(plain, InflateFormat::zlib);
  const std::string raw = deflated(plain, InflateFormat::raw);
  struct Case {
    const char* name;
    std::string input;
    InflateFormat format;
    std::size_t max_bytes;
    std::optional<InflateError> error;  // none: the plain text comes out
    bool whole_input = false;
  };
  const Case cases[] = {
      {"zlib", zlib, InflateFormat::zlib, 1 << 20, std::nullopt},
      {"raw", raw, InflateFormat::raw, 1 << 20, std::nullopt},
      {"exactly the limit", zlib, InflateFormat::zlib, plain.size(), std::nullopt},
      {"one byte over the limit", zlib, InflateFormat::zlib, plain.size() - 1, InflateError::too_large},
      {"bytes after the stream's end", zlib + "trailing", InflateFormat::zlib, 1 << 20, std::nullopt},
      {"bytes after the stream's end, the input being the stream alone", zlib + "trailing", InflateFormat::zlib,
       1 << 20, InflateError::damaged, true},
      {"the stream alone, as it should be", zlib, InflateFormat::zlib, 1 << 20, std::nullopt, true},
      {"cut short", zlib.substr(0, zlib.size() / 2), InflateFormat::zlib, 1 << 20, InflateError::damaged},
      {"nothing", "", InflateFormat::zlib, 1 << 20, InflateError::damaged},
      {"not deflate data", "plain text, not compressed", InflateFormat::zlib, 1 << 20, InflateError::damaged},
      {"a zlib stream read as raw", zlib, InflateFormat::raw, 1 << 20, InflateError::damaged},
  };
  for (const Case& c : cases) {
    const auto got =
        inflate_bounded(c.input, {.format = c.format, .max_bytes = c.max_bytes, .whole_input = c.whole_input});
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, plain) << c.name;
    }
  }
}

TEST(Inflate, ABombStopsAtTheLimitAndTheBudgetIsShared) {
  // 16 MiB of zeros in some 16 KiB.
  const std::string bomb = deflated(std::string(16u << 20, '\0'), InflateFormat::zlib);
  ASSERT_LT(bomb.size(), 20'000U);
  const auto stopped = inflate_bounded(bomb, {.max_bytes = 1 << 20});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), InflateError::too_large);

  // Two inflations of 100,000 bytes from a budget of 150,000: the second
  // fails and leaves nothing for a third, however small.
  const std::string plain = text(100'000);
  const std::string zlib = deflated(plain, InflateFormat::zlib);
  InflateBudget budget(150'000);
  const InflateLimits limits{.max_bytes = 1 << 20, .budget = &budget};
  EXPECT_TRUE(inflate_bounded(zlib, limits).has_value());
  EXPECT_EQ(budget.left(), 50'000U);
  const auto over = inflate_bounded(zlib, limits);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), InflateError::budget);
  EXPECT_EQ(budget.left(), 0U);
  const auto after = inflate_bounded(deflated("x", InflateFormat::zlib), limits);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), InflateError::budget);

  // The limit below the budget decides, and says so.
  InflateBudget ample(1u << 30);
  const auto limited = inflate_bounded(bomb, {.max_bytes = 1 << 20, .budget = &ample});
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), InflateError::too_large);
}

TEST(Inflate, APrefixIsTheFirstBytesWhateverFollowsThem) {
  const std::string plain = text(100'000);
  const std::string zlib = deflated(plain, InflateFormat::zlib);
  struct Case {
    const char* name;
    std::string input;
    std::size_t max_bytes;
    std::optional<InflateError> error;  // none: the first max_bytes come out
  };
  const Case cases[] = {
      {"the stream goes on past them", zlib, 1000, std::nullopt},
      {"the stream ends with them", zlib, plain.size(), std::nullopt},
      {"cut short after them", zlib.substr(0, zlib.size() / 2), 1000, std::nullopt},
      {"cut short before them", zlib.substr(0, zlib.size() / 2), plain.size(), InflateError::damaged},
  };
  for (const Case& c : cases) {
    const auto got = inflate_bounded_bytes(c.input, {.max_bytes = c.max_bytes, .prefix = true});
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(std::string(got->begin(), got->end()), plain.substr(0, c.max_bytes)) << c.name;
    }
  }
  // A stream that ends before them gives what it holds, no more.
  const auto shorter = inflate_bounded_bytes(zlib, {.max_bytes = plain.size() + 10, .prefix = true});
  ASSERT_TRUE(shorter.has_value());
  EXPECT_EQ(shorter->size(), plain.size());
}

}  // namespace
}  // namespace kavro::base
