// Limits the engine process puts on itself, each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::engine {

// Address space: 3 GiB leaves room for OCR detection of a large page (about
// 1.3 GB) while keeping a runaway document from taking the machine.
inline constexpr std::uint64_t kAddressSpaceLimit = 3'221'225'472;

// Pages of one Scan request: each may be rendered at 300 dpi and recognised.
inline constexpr std::size_t kMaxScanPages = 300;

// A reply longer than one frame holds is answered too_large instead.
inline constexpr const char* kLabelReplySize = "taille de la réponse";

}  // namespace kavro::engine
