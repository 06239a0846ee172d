// Rules every annotation writer shares: colours, positions, text cleaning.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::pdf {

// Red, green, blue in 0..1.
using Rgb = std::array<float, 3>;

// "#rrggbb" (either case), else `fallback`.
Rgb parse_hex_color(std::string_view text, Rgb fallback);

// Characters from U+0020 up, except U+007F..U+009F, at most `limit` of them.
std::string printable_prefix(std::string_view text, std::size_t limit);

inline constexpr float kMaxPosition = 14400;

inline bool valid_position(float value) { return std::isfinite(value) && std::fabs(value) <= kMaxPosition; }
// Strictly between 0 and 1, else 1 (opaque).
inline float used_opacity(float opacity) { return opacity > 0 && opacity < 1 ? opacity : 1; }

inline bool valid_extent(float value) { return valid_position(value) && value > 0; }

}  // namespace kavro::pdf
