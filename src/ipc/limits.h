// Limits of the protocol, which both programs hold to: frames, nesting, and
// the document shapes an engine may report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::ipc {

// Largest body of any frame, request or reply (kind byte included): a page
// image at the largest render size fits.
inline constexpr std::uint32_t kMaxFrameBody = 1u << 28;
// A body buffer never reserves more than this before its bytes arrive, so a
// false length cannot make either side allocate.
inline constexpr std::size_t kInitialBodyReserve = 1u << 20;

// Arrays and objects read as values nest at most this deep, the outermost one
// included: the limit both sides of the protocol agree on.
inline constexpr std::size_t kJsonMaxDepth = 127;
// Nesting limit of a generic value read on its own (one level for its holder).
inline constexpr std::size_t kJsonValueMaxDepth = 128;

// Pages of one document: bounds the per-page tables the application keeps.
inline constexpr std::uint16_t kMaxPages = 20'000;
// A page side beyond this many points is not a real page (PDF's largest box).
inline constexpr float kMaxPageSide = 14'400.0f;

// A search query, trimmed, is at most this long: longer is not a word or
// phrase someone looks for.
inline constexpr std::size_t kMaxSearchQueryBytes = 256;
// Characters of each document property text the engine reports or writes.
inline constexpr std::size_t kMaxPropertyChars = 1000;

}  // namespace kavro::ipc
