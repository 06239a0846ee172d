// Finding a paper sheet in a photo and warping it flat: the sheet is the
// largest bright component of a small blurred copy, accepted only when its
// outline is a plausible convex quadrilateral.
#pragma once

#include <array>
#include <cstdint>

#include "scan/photo/image_ops.h"

namespace kavro::scan {

struct Straightened {
  Image image;         // RGB; the photo itself when no sheet was found
  bool found = false;  // an outline passed every check
};

// Never fails: an implausible outline returns the photo unchanged.
Straightened straighten_sheet(const Image& photo);

// Red, green and blue of the pixel at (x, y) clamped into the image, which
// must not be empty.
std::array<float, 3> sample_rgb_clamped(const Image& image, std::int64_t x, std::int64_t y);

// The output height of a measured width x height sheet: snapped to A4's
// proportions (either way round) when within 12 %, else unchanged.
float snap_to_a4(float width, float height);

}  // namespace kavro::scan
