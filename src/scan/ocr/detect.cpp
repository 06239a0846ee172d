#include "scan/ocr/detect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kavro::scan {
namespace {

constexpr float kCellThreshold = 0.3F;
constexpr std::size_t kMinCells = 10;
constexpr float kMinMeanScore = 0.5F;
constexpr float kMaxAngle = 0.52F;
constexpr float kEnlarge = 1.6F;

// IEEE total order of 32-bit floats (-0 before +0).
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

struct Point {
  float x, y;
};

}  // namespace

float detection_scale(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longest = std::max(width, height);
  const auto m = static_cast<float>(longest);
  float k = 1.0F;
  if (longest > 2400) k = 2400.0F / m;
  if (longest < 1200) k = 1600.0F / m;
  const double pixels = static_cast<double>(width) * height * k * k;
  if (pixels > static_cast<double>(kMaxDetectionPixels)) {
    k *= static_cast<float>(std::sqrt(static_cast<double>(kMaxDetectionPixels) / pixels));
  }
  return k;
}

std::uint32_t detection_side(std::uint32_t side, float k) {
  const float cells = std::round(static_cast<float>(side) * k / 32.0F);
  return 32U * static_cast<std::uint32_t>(std::max(1.0F, cells));
}

std::vector<TextBox> boxes_from_map(const float* map, std::size_t rows, std::size_t cols, std::uint32_t width,
                                    std::uint32_t height) {
  std::vector<TextBox> boxes;
  if (rows == 0 || cols == 0) return boxes;
  const float sx = static_cast<float>(width) / static_cast<float>(cols);
  const float sy = static_cast<float>(height) / static_cast<float>(rows);
  const float cell = std::max(sx, sy);
  std::vector<std::uint8_t> visited(rows * cols, 0);
  std::vector<std::size_t> stack;
  std::vector<Point> points;
  for (std::size_t start = 0; start < rows * cols; ++start) {
    if (visited[start] != 0 || !(map[start] > kCellThreshold)) continue;
    visited[start] = 1;
    stack.assign(1, start);
    points.clear();
    double score = 0;
    std::size_t r_min = rows, r_max = 0, c_min = cols, c_max = 0;
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const std::size_t r = at / cols, c = at % cols;
      points.push_back({static_cast<float>(c) * sx, static_cast<float>(r) * sy});
      score += map[at];
      r_min = std::min(r_min, r), r_max = std::max(r_max, r);
      c_min = std::min(c_min, c), c_max = std::max(c_max, c);
      const auto visit = [&](std::size_t next) {
        if (visited[next] == 0 && map[next] > kCellThreshold) {
          visited[next] = 1;
          stack.push_back(next);
        }
      };
      if (c > 0) visit(at - 1);
      if (c + 1 < cols) visit(at + 1);
      if (r > 0) visit(at - cols);
      if (r + 1 < rows) visit(at + cols);
    }
    if (boxes.size() >= kMaxTextBoxes) continue;
    if (points.size() < kMinCells) continue;
    if (std::min(r_max - r_min + 1, c_max - c_min + 1) < 3) continue;
    if (static_cast<float>(score / static_cast<double>(points.size())) < kMinMeanScore) continue;

    float mx = 0, my = 0;
    for (const Point& p : points) mx += p.x, my += p.y;
    mx /= static_cast<float>(points.size());
    my /= static_cast<float>(points.size());
    float sxx = 0, syy = 0, sxy = 0;
    for (const Point& p : points) {
      sxx += (p.x - mx) * (p.x - mx);
      syy += (p.y - my) * (p.y - my);
      sxy += (p.x - mx) * (p.y - my);
    }
    float theta = 0.5F * std::atan2(2.0F * sxy, sxx - syy);
    if (std::fabs(theta) > kMaxAngle) theta = 0;
    const float c = std::cos(theta), s = std::sin(theta);
    float u_min = INFINITY, u_max = -INFINITY, v_min = INFINITY, v_max = -INFINITY;
    for (const Point& p : points) {
      const float dx = p.x - mx, dy = p.y - my;
      const float u = c * dx + s * dy, v = c * dy - s * dx;
      u_min = std::min(u_min, u), u_max = std::max(u_max, u);
      v_min = std::min(v_min, v), v_max = std::max(v_max, v);
    }
    const float w = (u_max - u_min) + cell, h = (v_max - v_min) + cell;
    const float d = w * h * kEnlarge / (2.0F * (w + h));
    const float w2 = w + 2 * d, h2 = h + 2 * d;
    if (w2 < 4 || h2 < 4) continue;
    const float mu = (u_min + u_max) / 2, mv = (v_min + v_max) / 2;
    boxes.push_back({mx + c * mu - s * mv, my + s * mu + c * mv, w2, h2, c, s});
  }
  std::stable_sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) {
    const auto ay = total_order_key(a.cy), by = total_order_key(b.cy);
    if (ay != by) return ay < by;
    return total_order_key(a.cx) < total_order_key(b.cx);
  });
  return boxes;
}

bool looks_at_native_size_first(std::uint32_t width, std::uint32_t height, float k) {
  if (!(k > 1)) return false;
  const auto pixels = [&](float scale) {
    return static_cast<double>(detection_side(width, scale)) * detection_side(height, scale);
  };
  return 8 * pixels(1) <= pixels(k);
}

float detection_rescale(const std::vector<TextBox>& native_boxes, float k) {
  if (native_boxes.empty()) return k;
  std::vector<float> heights;
  heights.reserve(native_boxes.size());
  for (const TextBox& box : native_boxes) heights.push_back(std::min(box.w, box.h));
  // The lower quartile: a few tall lines, titles, do not decide for the
  // smaller text beside them.
  const auto quartile = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 4);
  std::nth_element(heights.begin(), quartile, heights.end());
  return std::clamp(kDetectionLineHeight / *quartile, 1.0F, k);
}

namespace {

Result<std::vector<TextBox>> boxes_at_scale(const OcrModel& detection, const pdf::Image& image, float k) {
  const std::uint32_t in_w = detection_side(image.width, k), in_h = detection_side(image.height, k);
  const pdf::Image resized = pdf::resample_triangle(image, in_w, in_h);
  const std::size_t plane = static_cast<std::size_t>(in_w) * in_h;
  Tensor input{std::vector<float>(3 * plane), {1, 3, in_h, in_w}};
  // Blue first: the network was trained on BGR images.
  constexpr float kMean[3] = {0.485F, 0.456F, 0.406F};
  constexpr float kDeviation[3] = {0.229F, 0.224F, 0.225F};
  for (std::size_t i = 0; i < plane; ++i) {
    for (std::size_t p = 0; p < 3; ++p) {
      const float component = resized.pixels[i * 3 + (2 - p)];
      input.values[p * plane + i] = (component / 255.0F - kMean[p]) / kDeviation[p];
    }
  }
  auto output = detection.run(input, "détection", 4);
  if (!output) return std::unexpected(output.error());
  const auto& shape = output->shape();
  if (shape[0] < 1 || shape[1] < 1) return std::unexpected(ocr_error("détection", "sortie vide"));
  return boxes_from_map(output->view().values.data(), static_cast<std::size_t>(shape[2]),
                        static_cast<std::size_t>(shape[3]), image.width, image.height);
}

}  // namespace

Result<std::vector<TextBox>> detect_text_boxes(const OcrModel& detection, const pdf::Image& image) {
  const float k = detection_scale(image.width, image.height);
  if (!looks_at_native_size_first(image.width, image.height, k)) return boxes_at_scale(detection, image, k);
  // Small images are enlarged for the small text they may hold; text that
  // is tall already is found as well at a smaller scale, in a fraction of
  // the time, and the look at its own size costs little.
  auto native = boxes_at_scale(detection, image, 1);
  if (!native) return native;
  const float scale = detection_rescale(*native, k);
  if (scale <= 1) return native;
  return boxes_at_scale(detection, image, scale);
}

}  // namespace kavro::scan
