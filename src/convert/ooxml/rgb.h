// A colour of converted documents.
#pragma once

namespace kavro::convert {

// Components in 0..1.
struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace kavro::convert
