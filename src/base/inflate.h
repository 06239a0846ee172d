// Inflating zlib or raw deflate data with a bound on what comes out, so that
// a few bytes of input cannot claim unbounded memory or time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::base {

// Output bytes that several inflations share. Each takes what it produces;
// the one that would go past what is left fails and leaves nothing.
class InflateBudget {
 public:
  explicit InflateBudget(std::uint64_t bytes) : left_(bytes) {}
  std::uint64_t left() const { return left_; }
  // False, taking everything, when fewer than `bytes` are left.
  bool take(std::uint64_t bytes);

 private:
  std::uint64_t left_;
};

enum class InflateFormat {
  zlib,  // with the zlib header and checksum (PDF's FlateDecode)
  raw,   // bare deflate (ZIP entries)
};

enum class InflateError {
  damaged,    // not deflate data, or it ends before its last block
  too_large,  // more than `max_bytes` would come out
  budget,     // more than the shared budget has left
  memory,     // the output could not be allocated
};

struct InflateLimits {
  InflateFormat format = InflateFormat::zlib;
  std::size_t max_bytes = 0;
  InflateBudget* budget = nullptr;  // not owned; none means no shared bound
  // The first `max_bytes` are all that is wanted: a stream that goes on past
  // them, or is cut short after them, gives them.
  bool prefix = false;
  // The input is the stream and nothing else: bytes after its end make it
  // damaged.
  bool whole_input = false;
  // Damaged data (a bad block, a stream cut short) gives what came out
  // before the damage, as readers that draw such a stream take it.
  bool until_damage = false;
};

// The whole stream in `input`, up to its last block; bytes after it are
// ignored unless `whole_input`. The output grows with what comes out, not
// with the limit.
std::expected<std::string, InflateError> inflate_bounded(std::string_view input, const InflateLimits& limits);
// The same, as bytes (pixels, for one).
std::expected<std::vector<std::uint8_t>, InflateError> inflate_bounded_bytes(std::string_view input,
                                                                             const InflateLimits& limits);

// `input` compressed as zlib data at `level` (0 to 9, or -1 for zlib's
// default); nothing when zlib fails (memory).
std::optional<std::string> deflate(std::string_view input, int level);

// zlib data that inflates to what `zlib` inflates to followed by `more`,
// without compressing the first part again: its blocks stay as they are
// (the last one no longer marked last) and `more` is compressed at `level`
// after them, with what they hold as its dictionary. Nothing when `zlib` is
// not one whole zlib stream and nothing after it, inflates to more than
// `max_bytes`, or zlib fails.
std::optional<std::string> deflate_after(std::string_view zlib, std::string_view more, int level,
                                         std::size_t max_bytes);

}  // namespace kavro::base
