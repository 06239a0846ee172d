// Font family names as office documents give them: the class that picks a
// standard PDF family (Helvetica, Times, Courier), and a small process-wide
// handle per name so runs stay small and font choices can be cached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::convert {

enum class FontClass : std::uint8_t { sans = 0, serif = 1, monospace = 2 };

// 1-based index into the process-wide family list; 0: none.
using FontFamilyId = std::uint16_t;

inline constexpr std::size_t kMaxFontFamilies = 500;
inline constexpr std::size_t kMaxFontFamilyBytes = 80;

FontClass font_name_class(std::string_view name);
// 0 for an empty name, one above 80 bytes, or a full list. ASCII case ignored.
FontFamilyId intern_font_family(std::string_view name);
// The name as first met (trimmed); empty for 0 or an unknown id.
std::string font_family_name(FontFamilyId id);

}  // namespace kavro::convert
