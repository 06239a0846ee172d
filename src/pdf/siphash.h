// SipHash with a chosen number of compression and finalisation rounds
// (SipHash-1-3 names temporary files; SipHash-2-4 is the reference variant).
#pragma once

#include <cstdint>
#include <string_view>

namespace kavro::pdf {

std::uint64_t siphash(std::uint64_t key0, std::uint64_t key1, std::string_view data, int c_rounds, int d_rounds);

struct SipKey {
  std::uint64_t key0 = 0, key1 = 0;
};

// 128 random bits; without a random source, bits that the clock, the
// process and `salt` (an address of the caller's) keep apart.
SipKey random_sip_key(const void* salt);

}  // namespace kavro::pdf
