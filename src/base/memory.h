// The process's own memory figures, read before work whose size is known in
// advance, so that work which cannot fit is refused before it starts.
#pragma once

#include <cstdint>
#include <optional>

namespace kavro::base {

// Resident memory, or 0 when it cannot be read.
std::uint64_t resident_bytes();

// What the process may still map: its address-space limit (the soft one)
// less what it maps now. Nothing when it has no limit or the figures cannot
// be read.
std::optional<std::uint64_t> address_space_left();

}  // namespace kavro::base
