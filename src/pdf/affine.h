// Affine maps in double precision, for walks that follow a content stream's
// own matrices (cm, Tm, a form's or a font's) where PDFium's float matrices
// would drift over deep nesting.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace kavro::pdf {

// [a b c d e f], taking (x, y) to (a x + c y + e, b x + d y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  std::array<double, 2> apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // How far a unit of the mapped space reaches at most.
  double reach() const { return std::max(std::hypot(a, b), std::hypot(c, d)); }
};

// `m` followed by `n`.
inline Affine then(const Affine& m, const Affine& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

}  // namespace kavro::pdf
