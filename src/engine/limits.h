// Limits the engine process puts on itself, each with its reason.
#pragma once

#include <cstdint>

namespace kavro::engine {

// Address space: 3 GiB leaves room for OCR detection of a large page (about
// 1.3 GB) while keeping a runaway document from taking the machine.
inline constexpr std::uint64_t kAddressSpaceLimit = 3'221'225'472;

}  // namespace kavro::engine
