// Where DrawingML shapes and pictures land beyond their box: a turn about
// the box's centre, and a picture's crop, mirroring and clip to its shape's
// outline. Shared by slide shapes and Word drawings.
#pragma once

#include <string>
#include <string_view>

namespace kavro::convert {

// "rot" of "a:xfrm" (60000ths of a degree) in degrees within [0, 360); 0
// when missing or not a number.
float read_rotation(std::string_view attrs);

// A "cm" operator (with its trailing space) turning what follows `degrees`
// clockwise as the page is seen, about (cx, cy) in page space, y upward.
// Empty for no turn.
std::string rotation_operator(float degrees, float cx, float cy);

// "a:srcRect": the share of the picture cut from each side; negative values
// leave room around it instead.
struct PictureCrop {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

PictureCrop read_source_rect(std::string_view attrs);

// "q ... Q" drawing image XObject `name` into the box (page space, (x, y) its
// lower-left corner): the crop's part of the picture stretched over the box,
// mirrored within it by the flips, clipped to the outline of the preset
// `geometry` (flipped alike), or to the box when cropped.
std::string picture_operators(std::string_view name, float x, float y, float w, float h, const PictureCrop& crop,
                              bool flip_h, bool flip_v, std::string_view geometry);

}  // namespace kavro::convert
