#include "scan/photo/straighten.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kavro::scan {
namespace {

constexpr float kAnalysisSide = 600.0f;
constexpr float kA4Ratio = 1.4142857f;

struct Point {
  float x = 0, y = 0;
};

// Otsu's threshold of a grey image; 128 when no split is better than none.
int otsu_threshold(const Image& grey) {
  std::array<std::uint64_t, 256> count{};
  for (const std::uint8_t v : grey.pixels) ++count[v];
  const auto n = static_cast<double>(grey.pixels.size());
  double total = 0;
  for (int i = 0; i < 256; ++i) total += i * static_cast<double>(count[static_cast<std::size_t>(i)]);
  int t = 128;
  double best = 0, w_b = 0, sum_b = 0;
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<double>(count[static_cast<std::size_t>(i)]);
    w_b += c;
    if (w_b == 0) continue;
    const double w_f = n - w_b;
    if (w_f == 0) break;
    sum_b += i * c;
    const double m_b = sum_b / w_b, m_f = (total - sum_b) / w_f;
    const double v = w_b * w_f * (m_b - m_f) * (m_b - m_f);
    if (v > best) {
      best = v;
      t = i;
    }
  }
  return t;
}

// The largest 4-connected component of the pixels brighter than `t` (the
// first found on equal counts): its label map and label. Nothing when no
// pixel is bright enough.
struct Component {
  std::vector<std::uint32_t> labels;
  std::uint32_t label = 0;
  std::uint64_t pixels = 0;
};

std::optional<Component> largest_component(const Image& grey, int t) {
  const std::uint32_t w = grey.width, h = grey.height;
  Component result;
  result.labels.assign(grey.pixels.size(), 0);
  std::vector<std::size_t> stack;
  std::uint32_t next = 0;
  for (std::size_t start = 0; start < grey.pixels.size(); ++start) {
    if (grey.pixels[start] <= t || result.labels[start] != 0) continue;
    const std::uint32_t label = ++next;
    std::uint64_t size = 0;
    result.labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++size;
      const std::size_t x = at % w, y = at / w;
      const auto visit = [&](std::size_t other) {
        if (grey.pixels[other] > t && result.labels[other] == 0) {
          result.labels[other] = label;
          stack.push_back(other);
        }
      };
      if (x + 1 < w) visit(at + 1);
      if (x > 0) visit(at - 1);
      if (y + 1 < h) visit(at + w);
      if (y > 0) visit(at - w);
    }
    if (size > result.pixels) {
      result.pixels = size;
      result.label = label;
    }
  }
  if (next == 0) return std::nullopt;
  return result;
}

float cross(Point prev, Point at, Point next) {
  return (at.x - prev.x) * (next.y - at.y) - (at.y - prev.y) * (next.x - at.x);
}

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::uint32_t nearest_side(float v) { return static_cast<std::uint32_t>(std::max(16.0f, std::round(v))); }

// The eight coefficients of the projective map from the output rectangle
// onto the corners; nothing when the system is nearly singular.
std::optional<std::array<double, 8>> solve_homography(const std::array<Point, 4>& corners, double w, double h) {
  const std::array<std::array<double, 2>, 4> uv{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
  std::array<std::array<double, 9>, 8> a{};
  for (std::size_t i = 0; i < 4; ++i) {
    const double u = uv[i][0], v = uv[i][1], x = corners[i].x, y = corners[i].y;
    a[2 * i] = {u, v, 1, 0, 0, 0, -u * x, -v * x, x};
    a[2 * i + 1] = {0, 0, 0, u, v, 1, -u * y, -v * y, y};
  }
  for (std::size_t k = 0; k < 8; ++k) {
    std::size_t pivot = k;
    for (std::size_t r = k; r < 8; ++r) {
      if (std::abs(a[r][k]) >= std::abs(a[pivot][k])) pivot = r;
    }
    std::swap(a[k], a[pivot]);
    if (std::abs(a[k][k]) < 1e-12) return std::nullopt;
    for (std::size_t r = 0; r < 8; ++r) {
      if (r == k) continue;
      const double factor = a[r][k] / a[k][k];
      for (std::size_t c = k; c < 9; ++c) a[r][c] -= factor * a[k][c];
    }
  }
  std::array<double, 8> coefficients{};
  for (std::size_t k = 0; k < 8; ++k) coefficients[k] = a[k][8] / a[k][k];
  return coefficients;
}

Image warp(const Image& photo, const std::array<double, 8>& m, std::uint32_t w, std::uint32_t h) {
  Image out{w, h, 3, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  std::size_t at = 0;
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t i = 0; i < w; ++i) {
      const double u = i + 0.5, v = j + 0.5;
      const double d = m[6] * u + m[7] * v + 1;
      const double sx = (m[0] * u + m[1] * v + m[2]) / d - 0.5;
      const double sy = (m[3] * u + m[4] * v + m[5]) / d - 0.5;
      const auto x0 = static_cast<std::int64_t>(std::floor(sx));
      const auto y0 = static_cast<std::int64_t>(std::floor(sy));
      const auto fx = static_cast<float>(sx - static_cast<double>(x0));
      const auto fy = static_cast<float>(sy - static_cast<double>(y0));
      const auto p00 = sample_rgb_clamped(photo, x0, y0), p10 = sample_rgb_clamped(photo, x0 + 1, y0);
      const auto p01 = sample_rgb_clamped(photo, x0, y0 + 1), p11 = sample_rgb_clamped(photo, x0 + 1, y0 + 1);
      for (std::size_t c = 0; c < 3; ++c) {
        const float value =
            (1 - fy) * ((1 - fx) * p00[c]) + (1 - fy) * (fx * p10[c]) + fy * ((1 - fx) * p01[c]) + fy * (fx * p11[c]);
        out.pixels[at++] = static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

}  // namespace

std::array<float, 3> sample_rgb_clamped(const Image& image, std::int64_t x, std::int64_t y) {
  const auto cx = static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, image.width - 1L));
  const auto cy = static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, image.height - 1L));
  const std::uint8_t* p = &image.pixels[(cy * image.width + cx) * 3];
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

float snap_to_a4(float width, float height) {
  const float r = height / std::max(width, 1.0f);
  if (std::abs(r / kA4Ratio - 1) < 0.12f) return width * kA4Ratio;
  if (std::abs(r * kA4Ratio - 1) < 0.12f) return width / kA4Ratio;
  return height;
}

Straightened straighten_sheet(const Image& photo) {
  Straightened unchanged{photo, false};
  if (photo.width == 0 || photo.height == 0) return unchanged;
  const float s = kAnalysisSide / static_cast<float>(std::max(photo.width, photo.height));
  const std::uint32_t aw = std::max(8u, static_cast<std::uint32_t>(static_cast<float>(photo.width) * s));
  const std::uint32_t ah = std::max(8u, static_cast<std::uint32_t>(static_cast<float>(photo.height) * s));
  const Image grey = gaussian_blur(luma(pdf::resample_triangle(photo, aw, ah)), 11, 2.0f);
  const std::uint64_t n_all = grey.pixels.size();

  const int t = otsu_threshold(grey);
  auto component = largest_component(grey, t);
  if (!component) return unchanged;
  const std::uint64_t n = component->pixels;
  if (15 * n_all > 100 * n || 100 * n > 97 * n_all) return unchanged;

  // Corners by the extremes of x + y and x - y; the first visited wins ties.
  std::optional<Point> tl, tr, br, bl;
  bool top = false, bottom = false, left = false, right = false;
  for (std::uint32_t y = 0; y < ah; ++y) {
    for (std::uint32_t x = 0; x < aw; ++x) {
      if (component->labels[std::size_t{y} * aw + x] != component->label) continue;
      const Point p{static_cast<float>(x), static_cast<float>(y)};
      if (!tl || p.x + p.y < tl->x + tl->y) tl = p;
      if (!br || p.x + p.y > br->x + br->y) br = p;
      if (!tr || p.x - p.y > tr->x - tr->y) tr = p;
      if (!bl || p.x - p.y < bl->x - bl->y) bl = p;
      top = top || y == 0;
      bottom = bottom || y == ah - 1;
      left = left || x == 0;
      right = right || x == aw - 1;
    }
  }
  component.reset();
  // A sheet may run off one side of the photo, not two.
  if (int{top} + int{bottom} + int{left} + int{right} > 1) return unchanged;

  std::array<Point, 4> corners{*tl, *tr, *br, *bl};
  float shoelace = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point a = corners[i], b = corners[(i + 1) % 4];
    shoelace += a.x * b.y - b.x * a.y;
  }
  const float area = std::abs(shoelace) / 2;
  if (area < 0.15f * static_cast<float>(n_all) || static_cast<float>(n) < 0.85f * area) return unchanged;

  int positive = 0, negative = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const float z = cross(corners[(i + 3) % 4], corners[i], corners[(i + 1) % 4]);
    positive += z > 0 ? 1 : 0;
    negative += z < 0 ? 1 : 0;
  }
  if (positive != 4 && negative != 4) return unchanged;

  const float k = 1.0f / s;
  for (Point& p : corners) p = {(p.x + 0.5f) * k, (p.y + 0.5f) * k};
  const float width = (distance(corners[1], corners[0]) + distance(corners[2], corners[3])) / 2;
  const float height = snap_to_a4(width, (distance(corners[3], corners[0]) + distance(corners[2], corners[1])) / 2);
  const std::uint32_t out_w = nearest_side(width), out_h = nearest_side(height);

  const auto map = solve_homography(corners, out_w, out_h);
  if (!map) return {photo, true};
  return {warp(photo, *map, out_w, out_h), true};
}

}  // namespace kavro::scan
