#include "base/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace kavro::base {

bool InflateBudget::take(std::uint64_t bytes) {
  if (bytes > left_) {
    left_ = 0;
    return false;
  }
  left_ -= bytes;
  return true;
}

namespace {

struct EndInflate {
  void operator()(z_stream* z) const { inflateEnd(z); }
};

// The first output buffer: enough for most streams at once, never the limit.
constexpr std::size_t kFirstOutput = 4096;

template <class Bytes>
std::expected<Bytes, InflateError> inflate_into(std::string_view input, const InflateLimits& limits) {
  // One byte beyond the bound tells a stream that ends there from one that
  // would go on.
  const std::uint64_t left = limits.budget != nullptr ? limits.budget->left() : UINT64_MAX;
  const bool budget_bound = left < limits.max_bytes;
  const auto bound = static_cast<std::size_t>(
      std::min<std::uint64_t>({limits.max_bytes, left, std::numeric_limits<std::size_t>::max() - 1}));
  // A prefix needs nothing beyond the limit itself.
  const bool whole_prefix = limits.prefix && bound == limits.max_bytes;
  const std::size_t cap = whole_prefix ? bound : bound + 1;
  z_stream z{};
  if (inflateInit2(&z, limits.format == InflateFormat::raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
    return std::unexpected(InflateError::memory);
  }
  const std::unique_ptr<z_stream, EndInflate> owner(&z);
  Bytes out;
  std::size_t done = 0, fed = 0;
  int status = Z_OK;
  try {
    out.resize(std::min(std::max(input.size() * 4, kFirstOutput), cap));
    while (status == Z_OK) {
      if (done == out.size()) {
        if (done >= cap) break;
        out.resize(std::min(out.size() * 2, cap));
      }
      if (z.avail_in == 0 && fed < input.size()) {
        const auto piece =
            static_cast<uInt>(std::min<std::size_t>(input.size() - fed, std::numeric_limits<uInt>::max()));
        // zlib's interface takes no const input; it never writes there.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));  // NOLINT(*-const-cast)
        z.avail_in = piece;
        fed += piece;
      }
      const auto room = static_cast<uInt>(std::min<std::size_t>(out.size() - done, std::numeric_limits<uInt>::max()));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
      z.avail_out = room;
      status = inflate(&z, Z_NO_FLUSH);
      done += room - z.avail_out;
    }
  } catch (const std::bad_alloc&) {
    if (limits.budget != nullptr) limits.budget->take(done);
    return std::unexpected(InflateError::memory);
  }
  if (limits.budget != nullptr) limits.budget->take(done);
  if (whole_prefix && done == bound) return out;
  if (done > bound) return std::unexpected(budget_bound ? InflateError::budget : InflateError::too_large);
  if (status == Z_MEM_ERROR) return std::unexpected(InflateError::memory);
  if (status != Z_STREAM_END) return std::unexpected(InflateError::damaged);
  if (limits.whole_input && (z.avail_in != 0 || fed < input.size())) return std::unexpected(InflateError::damaged);
  out.resize(done);
  return out;
}

}  // namespace

std::expected<std::string, InflateError> inflate_bounded(std::string_view input, const InflateLimits& limits) {
  return inflate_into<std::string>(input, limits);
}

std::expected<std::vector<std::uint8_t>, InflateError> inflate_bounded_bytes(std::string_view input,
                                                                             const InflateLimits& limits) {
  return inflate_into<std::vector<std::uint8_t>>(input, limits);
}

std::optional<std::string> deflate(std::string_view input, int level) {
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(input.data()),
                static_cast<uLong>(input.size()), level) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace kavro::base
