// Advance widths of the standard Helvetica and Times faces, in thousandths of
// the font size, indexed by WinAnsiEncoding byte (generated data).
#pragma once

#include <array>
#include <cstdint>

namespace kavro::fonts {

extern const std::array<std::uint16_t, 256> kHelvetica;
extern const std::array<std::uint16_t, 256> kHelveticaBold;
extern const std::array<std::uint16_t, 256> kTimesRoman;
extern const std::array<std::uint16_t, 256> kTimesBold;
extern const std::array<std::uint16_t, 256> kTimesItalic;
extern const std::array<std::uint16_t, 256> kTimesBoldItalic;

}  // namespace kavro::fonts
