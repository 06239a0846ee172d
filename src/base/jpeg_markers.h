// What every walk over a JPEG's segments before its scan must know alike.
#pragma once

namespace kavro::base {

// TEM and the restart markers carry no length: decoders step over their two
// bytes, so a walk that read a length after them would stop early or jump
// off the segment chain.
constexpr bool jpeg_marker_stands_alone(unsigned marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace kavro::base
