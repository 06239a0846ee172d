/*
 * Checks bounded inflating and appending to a zlib stream by making the inputs with zlib itself
 * and comparing what comes back with the known text. Each test builds reproducible text, deflates
 * it, then damages, cuts, extends or limits the stream and expects either the exact bytes or one
 * particular error. The early tests cover size limits, a budget shared between calls, prefixes and
 * partial output from damaged data. The last one feeds deflate_after's result back through the
 * inflater, so the two sides check each other.
 */
#include "base/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavro::base {
namespace {

// Deflates with zlib itself: a zlib stream, or bare deflate data.
std::string deflated(const std::string& data, InflateFormat format, int level = 9, int strategy = Z_DEFAULT_STRATEGY) {
  // Zeroed allocator fields make zlib use its default allocators.
  z_stream z{};
  // Negative window bits ask zlib for bare deflate data, without the two-byte header and the
  // Adler-32 trailer.
  if (deflateInit2(&z, level, Z_DEFLATED, format == InflateFormat::raw ? -MAX_WBITS : MAX_WBITS, 8, strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size for these settings, so one deflate call with Z_FINISH
  // can take the whole input and reach the stream's end.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));  // NOLINT(*-const-cast): zlib's C interface
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes written. The status is tested only after
  // deflateEnd, so a throw does not leak zlib's state.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Gives the same text on each run, cut in mid-line if need be to be exactly size bytes. The
// numbers jump about but do not repeat within the first 100,003 lines: 0, 7919, 15838, and at i =
// 13, 102947 % 100003 = 2944. A shorter text is a prefix of a longer one.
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
  // The limit is inclusive: 100,000 bytes pass a limit of 100,000 and fail one of 99,999. Trailing
  // bytes are ignored unless whole_input is set, which turns the same input into damaged data.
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
      // Stops the test here on an unexpected success, since error() may be read only when there is
      // no value.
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
  // Shows that the input is tiny compared with its output, so the limit has to act on the bytes
  // coming out, here at 1 MiB of 16.
  ASSERT_LT(bomb.size(), 20'000U);
  const auto stopped = inflate_bounded(bomb, {.max_bytes = 1 << 20});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), InflateError::too_large);

  // Two inflations of 100,000 bytes from a budget of 150,000: the second
  // fails and leaves nothing for a third, however small.
  const std::string plain = text(100'000);
  const std::string zlib = deflated(plain, InflateFormat::zlib);
  InflateBudget budget(150'000);
  // The limits hold a pointer, so each call made with them draws on the same budget, which must
  // outlive them. max_bytes is far above 100,000, which leaves the budget as the bound that
  // decides.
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
  // Here 1 MiB is reached long before the 1 GiB budget, so the error names the limit.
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
    // With prefix set, max_bytes is the number of bytes wanted and reaching it is success, where
    // the same stream would otherwise be too_large. Damage counts only if it comes before that
    // point: half a stream still gives its first 1000 bytes, but not all 100,000.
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

// What a reader draws of a damaged stream: all that came out before the
// damage, however the stream is damaged; the limit still holds.
TEST(Inflate, UntilDamageGivesWhatCameBeforeIt) {
  const std::string plain = text(100'000);
  const std::string zlib = deflated(plain, InflateFormat::zlib);
  // The first half flushed to a whole block, then a block of a kind deflate
  // does not have.
  const std::string half = plain.substr(0, 50'000);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  // The extra 16 bytes leave room for the flush marker, which comes on top of the data.
  std::string flushed(deflateBound(&z, half.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(half.data()));  // NOLINT(*-const-cast): zlib's C interface
  z.avail_in = static_cast<uInt>(half.size());
  z.next_out = reinterpret_cast<Bytef*>(flushed.data());
  z.avail_out = static_cast<uInt>(flushed.size());
  // A full flush ends on a byte boundary, so the next byte appended starts a new block. It returns
  // Z_OK and not Z_STREAM_END, because the stream has no final block or checksum yet.
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  flushed.resize(z.total_out);
  deflateEnd(&z);
  struct Case {
    const char* name;
    std::string input;
    std::size_t max_bytes;
    std::size_t least, most;  // how much of the plain text comes out
    std::optional<InflateError> error;
  };
  // The appended 0x07 is binary 111: the final-block bit, then block type 3, which deflate
  // reserves. The last row meets its limit of 1000 well before the damage at 50,000, so too_large
  // wins over partial output.
  const Case cases[] = {
      {"whole", zlib, 1 << 20, plain.size(), plain.size(), std::nullopt},
      {"a bad block after the first half", flushed + std::string("\x07\x00\x00", 3), 1 << 20, half.size(), half.size(),
       std::nullopt},
      {"cut short", zlib.substr(0, zlib.size() / 2), 1 << 20, 1, plain.size() - 1, std::nullopt},
      {"more than the limit before the damage", flushed + "\x07", 1000, 0, 0, InflateError::too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = inflate_bounded(c.input, {.max_bytes = c.max_bytes, .until_damage = true});
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_GE(got->size(), c.least);
    EXPECT_LE(got->size(), c.most);
    // Whatever the length, the output must be a true prefix of the text, with no garbage at its
    // end.
    EXPECT_EQ(*got, plain.substr(0, got->size()));
  }
}

// Xorshift bytes from a fixed seed: the same on each run, yet with nothing for deflate to shorten.
// The seed must not be zero, as zero would map to itself forever.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

TEST(Inflate, DataDeflatedAfterAStreamInflatesAsBothJoined) {
  struct First {
    const char* what;
    std::string plain;
    int level, strategy;
  };
  // The levels and strategies vary the kinds of block the first stream is made of. Level 0 stores
  // the data, and 70,000 bytes need more than one stored block, since one holds at most 65,535.
  const std::vector<First> firsts = {
      {"empty", "", 6, Z_DEFAULT_STRATEGY},
      {"one byte", "q", 6, Z_DEFAULT_STRATEGY},
      {"text, several blocks", text(300'000), 6, Z_DEFAULT_STRATEGY},
      {"stored blocks", text(70'000), 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", text(5'000), 9, Z_FIXED},
      {"codes only", text(5'000), 1, Z_HUFFMAN_ONLY},
      {"noise", noise(40'000), 9, Z_DEFAULT_STRATEGY},
  };
  for (const auto& first : firsts) {
    const std::string zlib = deflated(first.plain, InflateFormat::zlib, first.level, first.strategy);
    for (const std::string& more : {std::string(), std::string("\nQ q 1 0 0 1 0 0 cm /Im1 Do Q\n"), text(90'000)}) {
      SCOPED_TRACE(std::string(first.what) + ", more " + std::to_string(more.size()));
      const auto joined = deflate_after(zlib, more, 9, 1 << 20);
      ASSERT_TRUE(joined);
      // Inflating checks the joined checksum too.
      EXPECT_EQ(inflate_bounded(*joined, {.max_bytes = 1 << 21, .whole_input = true}), first.plain + more);
      // The joined stream must itself be a valid first stream, so it is extended once more.
      const auto again = deflate_after(*joined, "end", 9, 1 << 21);
      ASSERT_TRUE(again);
      EXPECT_EQ(inflate_bounded(*again, {.max_bytes = 1 << 21, .whole_input = true}), first.plain + more + "end");
    }
  }

  // The bits that pad the last byte need not be zero: they are cleared, not
  // read as the next block.
  const std::string plain = text(3'000);
  std::string zlib = deflated(plain, InflateFormat::zlib);
  bool padded = false;
  // Deflate fills each byte from its lowest bit, so padding sits in the high bits. The loop sets
  // one bit at a time from bit 7 down and keeps the first variant that still inflates to the same
  // text.
  for (int bit = 7; bit > 0 && !padded; --bit) {
    std::string dirty = zlib;
    // The last four bytes are the Adler-32 checksum, so the fifth from the end is the last byte of
    // deflate data.
    dirty[dirty.size() - 5] = static_cast<char>(static_cast<unsigned char>(dirty[dirty.size() - 5]) | (1u << bit));
    if (inflate_bounded(dirty, {.max_bytes = 1 << 20, .whole_input = true}) == plain) zlib = dirty, padded = true;
  }
  ASSERT_TRUE(padded);
  const auto joined = deflate_after(zlib, "tail", 6, 1 << 20);
  ASSERT_TRUE(joined);
  EXPECT_EQ(inflate_bounded(*joined, {.max_bytes = 1 << 20, .whole_input = true}), plain + "tail");

  // What is not one whole zlib stream, or holds more than allowed.
  const std::string good = deflated(plain, InflateFormat::zlib);
  for (const std::string& bad : {good.substr(0, good.size() - 1), good + "x", deflated(plain, InflateFormat::raw),
                                 std::string("not deflate"), std::string()}) {
    EXPECT_FALSE(deflate_after(bad, "tail", 6, 1 << 20));
  }
  // The limit applies to what the first stream holds, not to the joined text: 2,999 refuses its
  // 3,000 bytes, while 3,000 is enough although the result inflates to 3,004.
  EXPECT_FALSE(deflate_after(good, "tail", 6, plain.size() - 1));
  EXPECT_TRUE(deflate_after(good, "tail", 6, plain.size()));
}

}  // namespace
}  // namespace kavro::base
