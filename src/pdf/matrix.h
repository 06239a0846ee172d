// PDFium's matrices [a b c d e f], which map (x, y) to
// (a x + c y + e, b x + d y + f): what the page objects of a form need to
// reach the page.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "pdf/pdfium.h"

namespace kavro::pdf {

inline constexpr FsMatrix kIdentityMatrix{1, 0, 0, 1, 0, 0};

// `inner` followed by `outer`: the space of a form's content to the page,
// given the form's own matrix and the matrix of the space it is drawn in.
constexpr FsMatrix concat(const FsMatrix& inner, const FsMatrix& outer) {
  return {inner.a * outer.a + inner.b * outer.c,           inner.a * outer.b + inner.b * outer.d,
          inner.c * outer.a + inner.d * outer.c,           inner.c * outer.b + inner.d * outer.d,
          inner.e * outer.a + inner.f * outer.c + outer.e, inner.e * outer.b + inner.f * outer.d + outer.f};
}

constexpr std::array<float, 2> transformed(const FsMatrix& m, float x, float y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// How much the narrower of the two directions it draws in is stretched: a
// glyph drawn through `m` is at most this many times its size across. That
// is its smaller singular value, not the shorter of its columns: a shear
// can flatten a glyph (or a matrix of no area draw it as a line) while
// both columns stay long.
inline float narrower_scale(const FsMatrix& m) {
  const double a = m.a, b = m.b, c = m.c, d = m.d;
  const double sum = a * a + b * b + c * c + d * d;
  const double area = std::fabs(a * d - b * c);
  const double wider = std::sqrt((sum + std::sqrt(std::max(sum * sum - 4 * area * area, 0.0))) / 2);
  return wider > 0 ? static_cast<float>(area / wider) : 0.0f;
}

}  // namespace kavro::pdf
