// The data of mesh shadings for tests: vertices and patches packed as a
// shading stream holds them, in 8-bit flags, 16-bit coordinates over
// [0, 1000] and 8-bit colour values over [0, 1].
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

inline constexpr const char* kMeshBits = "/BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8";
inline constexpr const char* kMeshDecodeRgb = "/Decode [0 1000 0 1000 0 1 0 1 0 1]";

class MeshData {
 public:
  MeshData& flag(int f) {
    data_.push_back(static_cast<char>(f));
    return *this;
  }
  MeshData& point(double x, double y) {
    coordinate(x);
    coordinate(y);
    return *this;
  }
  MeshData& colour(std::array<double, 3> rgb) {
    for (const double c : rgb) data_.push_back(static_cast<char>(static_cast<std::uint8_t>(c * 255 + 0.5)));
    return *this;
  }
  // A vertex of a triangle mesh: its flag, where it is, its colour.
  MeshData& vertex(int f, double x, double y, std::array<double, 3> rgb) { return flag(f).point(x, y).colour(rgb); }
  // A Coons patch of flag 0 over the rectangle, its sides bulging by
  // `bulge`, its corners' colours from (x0, y0) round by (x0, y1).
  MeshData& coons(double x0, double y0, double x1, double y1, double bulge,
                  const std::array<std::array<double, 3>, 4>& corners) {
    const double w = x1 - x0, h = y1 - y0;
    flag(0);
    point(x0, y0).point(x0 - bulge, y0 + h / 3).point(x0 + bulge, y0 + 2 * h / 3).point(x0, y1);
    point(x0 + w / 3, y1 + bulge).point(x0 + 2 * w / 3, y1 - bulge).point(x1, y1);
    point(x1 + bulge, y0 + 2 * h / 3).point(x1 - bulge, y0 + h / 3).point(x1, y0);
    point(x0 + 2 * w / 3, y0 - bulge).point(x0 + w / 3, y0 + bulge);
    for (const auto& c : corners) colour(c);
    return *this;
  }
  const std::string& data() const { return data_; }

 private:
  void coordinate(double v) {
    const auto raw = static_cast<std::uint16_t>(v / 1000 * 65535 + 0.5);
    data_.push_back(static_cast<char>(raw >> 8));
    data_.push_back(static_cast<char>(raw & 0xFF));
  }
  std::string data_;
};

}  // namespace kavro::test
