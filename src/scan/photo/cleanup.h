// The whole treatment of one photo between loading and encoding: the sheet
// optionally straightened, then either a crisp grey page ("gray") or the
// colours kept with the lighting evened out (any other mode).
#pragma once

#include <string_view>

#include "scan/photo/straighten.h"

namespace kavro::scan {

struct ProcessedPhoto {
  Image image;         // grey in mode "gray", else RGB
  bool found = false;  // the straightening found a sheet; false when not asked
};

ProcessedPhoto process_photo(const Image& photo, bool straighten, std::string_view mode);

// The colour clean-up: every channel divided by a paper estimate taken from a
// 16-times smaller maximum-filtered, blurred copy of the luma, so paper as
// bright as its estimate becomes 245.
Image even_out_lighting(const Image& rgb);

}  // namespace kavro::scan
