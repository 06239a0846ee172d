// Digests of byte ranges, for signatures and file identifiers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

// The digest of `first` followed by `second`, of the SHA-1 or SHA-2 function
// whose digest is `length` bytes (20, 32, 48 or 64); nothing for any other
// length or when the digest cannot be made.
std::optional<std::string> digest_of_ranges(std::string_view first, std::string_view second, std::size_t length);

}  // namespace kavro::pdf
