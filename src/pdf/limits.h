// Limits of the engine's document layer, each with its reason and, where it
// is reported as too_large, the French label shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::pdf {

// Larger inputs would not fit the engine's 3 GiB address space when parsed.
inline constexpr std::uint64_t kMaxInputFileBytes = 524'288'000;
inline constexpr const char* kLabelFileSize = "taille du fichier";

// Bounds the per-page tables the application keeps for a document.
inline constexpr int kMaxPages = 20'000;
inline constexpr const char* kLabelPageCount = "nombre de pages";

// A page side beyond this is not a real page (PDF's own maximum user unit box).
inline constexpr float kMaxPageSide = 14'400.0f;

// One rendering may not exceed this many pixels (160 MB of BGRA).
inline constexpr std::uint64_t kMaxRenderPixels = 40'000'000;
inline constexpr const char* kLabelRenderResolution = "résolution de rendu";

// Widths the page view may ask for.
inline constexpr int kMinRenderWidth = 16;
inline constexpr int kMaxRenderWidth = 8192;

// Pages kept loaded after rendering, so that a new width of the same page
// does not decode its images again; a photo page holds some 40 MB decoded.
inline constexpr std::size_t kMaxKeptPages = 4;
// Kept pages are let go while the engine's resident memory is above this,
// far below its 3 GiB address space.
inline constexpr std::uint64_t kKeptPagesResidentBytes = 768ull << 20;

// The Text reply stays a bounded size.
inline constexpr std::size_t kMaxPageTextBytes = 2'000'000;

// Characters answered to PageChars.
inline constexpr std::uint64_t kPageCharsCap = 50'000;

}  // namespace kavro::pdf
