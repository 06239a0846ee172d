// The limits of the conversion running on this thread: decoded-image pixels
// and bytes read out of ZIP packages. Each thread has its own, so one
// conversion cannot use up another's.
#pragma once

#include <cstdint>

namespace kavro::convert {

// Armed by every conversion (pixels) and by every package opened (bytes).
inline constexpr std::uint64_t kConversionPixels = 300'000'000;
inline constexpr std::uint64_t kPackageBytes = 400ull << 20;

struct ConvertBudget {
  std::uint64_t remaining_pixels = kConversionPixels;
  std::uint64_t remaining_zip_bytes = kPackageBytes;
};

ConvertBudget& convert_budget();

}  // namespace kavro::convert
