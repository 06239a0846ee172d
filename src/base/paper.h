// ISO A4 (210 × 297 mm) in PDF points, the one definition every page size
// of that paper comes from, and the rounding each writer keeps to.
#pragma once

namespace kavro::base {

inline constexpr double kA4WidthPoints = 210 / 25.4 * 72;   // 595.2756
inline constexpr double kA4HeightPoints = 297 / 25.4 * 72;  // 841.8898

// `points` rounded to `decimals` places: the figures a writer has always put
// in its files (595.28 at two places, 595.3 at one, 595 at none).
constexpr float rounded_points(double points, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double scaled = points * scale;  // positive: rounding half up is the nearest
  auto whole = static_cast<long long>(scaled);
  if (scaled - static_cast<double>(whole) >= 0.5) ++whole;
  return static_cast<float>(static_cast<double>(whole) / scale);
}

inline constexpr float kA4Width2 = rounded_points(kA4WidthPoints, 2);    // 595.28
inline constexpr float kA4Height2 = rounded_points(kA4HeightPoints, 2);  // 841.89
static_assert(kA4Width2 == 595.28F && kA4Height2 == 841.89F && rounded_points(kA4WidthPoints, 0) == 595.0F);

}  // namespace kavro::base
