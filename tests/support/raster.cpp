#include "raster.h"

#include <array>
#include <optional>
#include <sstream>

#include "engine_harness.h"

namespace kavro::test {

namespace {

// The pixel's red, green and blue, or nothing outside the raster.
std::optional<std::array<int, 3>> pixel(const Raster& raster, int x, int y) {
  if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return std::nullopt;
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x)) * 3;
  return std::array<int, 3>{static_cast<unsigned char>(raster.rgb[at]), static_cast<unsigned char>(raster.rgb[at + 1]),
                            static_cast<unsigned char>(raster.rgb[at + 2])};
}

}  // namespace

bool Raster::is_ink(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && ((*p)[0] < 200 || (*p)[1] < 200 || (*p)[2] < 200);
}

bool Raster::is_reddish(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[0] > 180 && (*p)[1] < 90 && (*p)[2] < 90;
}

bool Raster::is_bluish(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[2] > 180 && (*p)[0] < 90 && (*p)[1] < 90;
}

bool Raster::is_cyan(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[0] < 90 && (*p)[1] > 120 && (*p)[2] > 180;
}

bool Raster::is_white(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[0] > 230 && (*p)[1] > 230 && (*p)[2] > 230;
}

Raster render_page(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string ppm = command_output("pdftoppm -r 72 -f " + p + " -l " + p + " '" + pdf + "' 2>/dev/null");
  Raster raster;
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  in >> magic >> raster.width >> raster.height >> max;
  in.get();
  if (magic != "P6") return {};
  raster.rgb.resize(static_cast<std::size_t>(raster.width * raster.height * 3));
  in.read(raster.rgb.data(), static_cast<std::streamsize>(raster.rgb.size()));
  return raster;
}

}  // namespace kavro::test
