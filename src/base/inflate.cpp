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
  if (status != Z_STREAM_END && !limits.until_damage) return std::unexpected(InflateError::damaged);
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
  // The bound is about the input's size; callers keep what comes out.
  out.shrink_to_fit();
  return out;
}

namespace {

struct EndDeflate {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

// Where the last block of a zlib stream starts and ends, in bits from the
// stream's first byte (deflate packs bits from the low end of each byte),
// its output's checksum, and the last 32 KiB of that output (the window a
// following block may refer back into).
struct LastBlock {
  std::uint64_t start = 0, end = 0;
  uLong adler = 0;
  std::string window;
};

std::optional<LastBlock> find_last_block(std::string_view zlib, std::size_t max_bytes) {
  constexpr std::size_t kWindow = std::size_t{1} << MAX_WBITS;
  z_stream z{};
  if (inflateInit2(&z, MAX_WBITS) != Z_OK) return std::nullopt;
  const std::unique_ptr<z_stream, EndInflate> owner(&z);
  if (zlib.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));  // NOLINT(*-const-cast): read only
  z.avail_in = static_cast<uInt>(zlib.size());
  LastBlock last;
  std::uint64_t next = 0;
  bool ended = false;
  std::string piece(kWindow, '\0');
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    const int status = inflate(&z, Z_BLOCK);
    const std::size_t produced = piece.size() - z.avail_out;
    if (z.total_out > max_bytes) return std::nullopt;
    last.window.append(piece, 0, produced);
    if (last.window.size() > 2 * kWindow) last.window.erase(0, last.window.size() - kWindow);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) return std::nullopt;  // damaged, cut short, or asking for a dictionary
    // Stopped between blocks: `data_type` holds the unused bits of the last
    // byte read, 64 when the block just ended was the last, 128 here.
    if ((z.data_type & 128) != 0) {
      const std::uint64_t at = std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7);
      if ((z.data_type & 64) != 0) {
        last.start = next, last.end = at, ended = true;
      } else {
        next = at;
      }
    }
  }
  if (!ended || z.avail_in != 0) return std::nullopt;
  if (last.window.size() > kWindow) last.window.erase(0, last.window.size() - kWindow);
  last.adler = z.adler;
  return last;
}

}  // namespace

std::optional<std::string> deflate_after(std::string_view zlib, std::string_view more, int level,
                                         std::size_t max_bytes) {
  const auto last = find_last_block(zlib, max_bytes);
  if (!last || more.size() > std::numeric_limits<uInt>::max() || last->end / 8 >= zlib.size()) return std::nullopt;
  std::string out(zlib.substr(0, (last->end + 7) / 8));
  out[last->start / 8] =
      static_cast<char>(static_cast<unsigned char>(out[last->start / 8]) & ~(1u << (last->start % 8)));
  // The bits after the last block were padding: an empty stored block, not
  // the last, goes there and brings the next block to a whole byte.
  if (last->end % 8 != 0) {
    out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) & ((1u << (last->end % 8)) - 1));
  }
  out.resize((last->end + 3 + 7) / 8, '\0');
  out.append("\x00\x00\xff\xff", 4);

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  const std::unique_ptr<z_stream, EndDeflate> owner(&z);
  if (!last->window.empty() && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(last->window.data()),
                                                    static_cast<uInt>(last->window.size())) != Z_OK) {
    return std::nullopt;
  }
  const std::size_t head = out.size();
  out.resize(head + deflateBound(&z, static_cast<uLong>(more.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(more.data()));  // NOLINT(*-const-cast): read only
  z.avail_in = static_cast<uInt>(more.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + head);
  z.avail_out = static_cast<uInt>(out.size() - head);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  out.resize(head + z.total_out);

  const uLong more_adler =
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(more.data()), static_cast<uInt>(more.size()));
  const uLong adler = adler32_combine(last->adler, more_adler, static_cast<z_off_t>(more.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

}  // namespace kavro::base
