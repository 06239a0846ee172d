// Limits of the font services: what is read from disk and what is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::fonts {

// A font file above this is not a face a document needs (the largest CJK
// collections are about 30 MB).
inline constexpr std::uint64_t kMaxFontFileBytes = 64ull << 20;
// System fonts held in memory at once, in bytes and in files.
inline constexpr std::uint64_t kMaxDynamicFontBytes = 256ull << 20;
inline constexpr std::size_t kMaxDynamicFonts = 32;
// Cache bounds: a cache above its bound is emptied before the next insert.
inline constexpr std::size_t kGlyphCacheBound = 200'000;
inline constexpr std::size_t kFallbackCacheBound = 100'000;
inline constexpr std::size_t kShapingCacheBound = 50'000;

// The system font scan: files looked at, folder depth, faces of one
// collection, characters of a family name; they keep a start-up scan short.
inline constexpr std::size_t kMaxScannedFiles = 5000;
inline constexpr std::size_t kMaxScanDepth = 4;
inline constexpr std::uint32_t kMaxCollectionFaces = 16;
inline constexpr std::size_t kMaxFamilyChars = 80;

}  // namespace kavro::fonts
