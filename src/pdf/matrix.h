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
// glyph drawn through `m` is at most this many times its size across.
inline float narrower_scale(const FsMatrix& m) { return std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d)); }

}  // namespace kavro::pdf
