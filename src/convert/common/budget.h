// The limits of the conversion running on this thread: decoded-image pixels,
// bytes read out of ZIP packages and rows covered by merged cells. Each
// thread has its own, so one conversion cannot use up another's.
#pragma once

#include <cstdint>

namespace kavro::convert {

// Armed by every conversion (pixels) and by every package opened (bytes).
inline constexpr std::uint64_t kConversionPixels = 300'000'000;
inline constexpr std::uint64_t kPackageBytes = 400ull << 20;
// Armed by every conversion too: each merged area costs the rows it covers
// (at least one), however many cells wide. A sheet's 10,000 areas of a few
// rows each take a fraction of this; one area over the whole 500,000 rows of
// a workbook takes a tenth. At most some 40 MB, and under a second of work.
inline constexpr std::uint64_t kMergedRows = 5'000'000;

struct ConvertBudget {
  std::uint64_t remaining_pixels = kConversionPixels;
  std::uint64_t remaining_zip_bytes = kPackageBytes;
  std::uint64_t remaining_merged_rows = kMergedRows;
};

ConvertBudget& convert_budget();

}  // namespace kavro::convert
