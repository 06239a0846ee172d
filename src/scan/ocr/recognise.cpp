#include "scan/ocr/recognise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "base/unicode.h"
#include "pdf/text.h"
#include "scan/ocr/detect.h"
#include "scan/ocr/tensor_memory.h"

namespace kavro::scan {
namespace {

constexpr float kRenderDpi = 300;
constexpr std::int32_t kRenderWidthCap = 3600;
constexpr std::uint32_t kMaxStripWidth = 8000, kMaxStripHeight = 2000;
constexpr std::uint32_t kMaxInputWidth = 3200;
constexpr float kMinConfidence = 0.5F;
// Threads recognising lines: beyond four the page's tail, one long line
// left, leaves the others idle.
constexpr int kMaxRecognitionThreads = 4;

std::uint32_t clamp_round(float value, std::uint32_t low, std::uint32_t high) {
  const float r = std::round(value);
  if (!(r >= static_cast<float>(low))) return low;
  if (r >= static_cast<float>(high)) return high;
  return static_cast<std::uint32_t>(r);
}

}  // namespace

pdf::Image cut_strip(const pdf::Image& image, const TextBox& box) {
  const std::uint32_t cw = clamp_round(box.w, 4, kMaxStripWidth), ch = clamp_round(box.h, 4, kMaxStripHeight);
  pdf::Image strip{cw, ch, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * ch * 3)};
  const auto at = [&](std::uint32_t x, std::uint32_t y, std::size_t k) {
    return static_cast<float>(image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + k]);
  };
  const float max_x = static_cast<float>(image.width) - 1, max_y = static_cast<float>(image.height) - 1;
  for (std::uint32_t j = 0; j < ch; ++j) {
    for (std::uint32_t i = 0; i < cw; ++i) {
      const float dx = static_cast<float>(i) + 0.5F - static_cast<float>(cw) / 2;
      const float dy = static_cast<float>(j) + 0.5F - static_cast<float>(ch) / 2;
      const float sx = std::clamp(box.cx + box.cos * dx - box.sin * dy - 0.5F, 0.0F, max_x);
      const float sy = std::clamp(box.cy + box.sin * dx + box.cos * dy - 0.5F, 0.0F, max_y);
      const auto x0 = static_cast<std::uint32_t>(std::floor(sx)), y0 = static_cast<std::uint32_t>(std::floor(sy));
      const std::uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
      const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
      for (std::size_t k = 0; k < 3; ++k) {
        const float v = ((1 - fx) * at(x0, y0, k) + fx * at(x1, y0, k)) * (1 - fy) +
                        ((1 - fx) * at(x0, y1, k) + fx * at(x1, y1, k)) * fy;
        strip.pixels[(static_cast<std::size_t>(j) * cw + i) * 3 + k] =
            static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0F, 255.0F));
      }
    }
  }
  return strip;
}

std::uint32_t recognition_width(std::uint32_t height, std::uint32_t cw, std::uint32_t ch) {
  const double exact = std::ceil(static_cast<double>(height) * cw / ch);
  std::uint32_t w = exact <= 8 ? 8U : exact >= kMaxInputWidth ? kMaxInputWidth : static_cast<std::uint32_t>(exact);
  w = (w + 7) / 8 * 8;
  return std::min(w, kMaxInputWidth);
}

Decoded decode_ctc(TensorView output, const std::vector<std::string>& classes) {
  Decoded decoded;
  const auto steps = static_cast<std::size_t>(output.shape[1]);
  const auto count = static_cast<std::size_t>(output.shape[2]);
  if (steps == 0 || count == 0) return decoded;
  const float* values = output.values.data();  // batch 0
  bool probabilities = true;
  for (std::size_t i = 0; i < std::min<std::size_t>(steps, 4) * count; ++i) {
    if (!(values[i] >= 0.0F && values[i] <= 1.0F)) probabilities = false;
  }
  std::size_t previous = 0, emitted = 0;
  double sum = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* step = values + t * count;
    // Only a value above the lowest float can win, never NaN, and the first
    // of equals: when none does, the blank with the lowest value.
    std::size_t best = 0;
    float best_value = std::numeric_limits<float>::lowest();
    for (std::size_t k = 0; k < count; ++k) {
      if (step[k] > best_value) best = k, best_value = step[k];
    }
    if (best != 0 && best != previous) {
      if (best < classes.size()) decoded.text += classes[best];
      ++emitted;
      sum += probabilities ? static_cast<double>(best_value) : 1.0;
    }
    previous = best;
  }
  decoded.confidence = emitted == 0 ? 0.0F : static_cast<float>(sum / static_cast<double>(emitted));
  decoded.text = std::string(base::trim_white_space(decoded.text));
  return decoded;
}

Result<Decoded> recognise_strip(const OcrEngine& engine, const pdf::Image& strip) {
  std::optional<EngineError> last;
  for (std::uint32_t height : {48U, 32U}) {
    const std::uint32_t width = recognition_width(height, strip.width, strip.height);
    const pdf::Image resized = pdf::resample_triangle(strip, width, height);
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    Tensor input{std::vector<float>(3 * plane), {1, 3, height, width}};
    for (std::size_t i = 0; i < plane; ++i) {
      for (std::size_t p = 0; p < 3; ++p) {
        input.values[p * plane + i] = (static_cast<float>(resized.pixels[i * 3 + (2 - p)]) / 255.0F - 0.5F) * 2.0F;
      }
    }
    auto output = run_ocr_model(engine.recognition, input);
    if (!output) {
      last = output.error();
      continue;
    }
    if (output->shape()[0] < 1) return std::unexpected(ocr_error("reconnaissance", "sortie sans lot"));
    return decode_ctc(output->view(), engine.classes);
  }
  return std::unexpected(*last);
}

int recognition_threads() {
  // Whole lines are the tasks, so a thread never waits for another: two take
  // no more than their fair share of a busy machine, and more go only to
  // cores that are idle.
  return std::min(base::usable_cores(), std::clamp(base::idle_cores(), 2, kMaxRecognitionThreads));
}

Result<std::vector<pdf::OcrLine>> recognise_page_image(const OcrEngine& engine, pdf::PageBitmap bitmap) {
  const float scale = bitmap.scale;
  const pdf::Image image{bitmap.width, bitmap.height, 3, std::move(bitmap.pixels)};
  auto boxes = detect_text_boxes(engine.detection, image);
  if (!boxes) return std::unexpected(boxes.error());

  // Lines past a failed one are skipped; those before it still run, so the
  // error returned is the first in reading order, as one by one.
  std::vector<std::optional<Result<Decoded>>> decoded(boxes->size());
  std::atomic<std::size_t> failed{boxes->size()};
  base::for_each_index(boxes->size(), recognition_threads(), [&](std::size_t i) {
    if (i > failed.load()) return;
    decoded[i] = recognise_strip(engine, cut_strip(image, (*boxes)[i]));
    if (!*decoded[i]) {
      std::size_t seen = failed.load();
      while (i < seen && !failed.compare_exchange_weak(seen, i)) {
        // `seen` now holds the newer value: compare again.
      }
    }
  });
  // What the lines kept for each other would lie under the next page's
  // drawing and detection, where the engine's memory peaks.
  process_tensor_memory().give_back_kept();

  std::vector<pdf::OcrLine> lines;
  const auto width = static_cast<float>(image.width), height = static_cast<float>(image.height);
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    Result<Decoded>& line = *decoded[i];
    if (!line) return std::unexpected(line.error());
    if (line->text.empty() || line->confidence < kMinConfidence) continue;
    const TextBox& box = (*boxes)[i];
    const float ex = (box.w * std::fabs(box.cos) + box.h * std::fabs(box.sin)) / 2;
    const float ey = (box.w * std::fabs(box.sin) + box.h * std::fabs(box.cos)) / 2;
    const float left = std::max(box.cx - ex, 0.0F), top = std::max(box.cy - ey, 0.0F);
    const float right = std::min(box.cx + ex, width), bottom = std::min(box.cy + ey, height);
    lines.push_back({std::move(line->text), left / scale, top / scale, std::max(right - left, 1.0F) / scale,
                     std::max(bottom - top, 1.0F) / scale});
  }
  // Accents in the page's language, which its lines together tell best.
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const pdf::OcrLine& line : lines) texts.push_back(line.text);
  texts = restore_page_accents(engine.accents, texts);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].text = std::move(texts[i]);
  return lines;
}

Result<std::vector<pdf::OcrPage>> ocr_pages(const pdf::PdfiumDocument& doc, const OcrEngine& engine,
                                            const std::vector<std::uint16_t>& pages, bool force) {
  std::vector<pdf::OcrPage> result;
  for (std::uint16_t index : pages) {
    if (!force) {
      auto text = pdf::page_text(doc, index);
      if (text && !base::trim_white_space(*text).empty()) continue;
    }
    auto bitmap = pdf::render_page_bitmap(doc, index, kRenderWidthCap, kRenderDpi);
    if (!bitmap) return std::unexpected(bitmap.error());
    auto lines = recognise_page_image(engine, std::move(*bitmap));
    if (!lines) return std::unexpected(lines.error());
    result.push_back({std::move(*lines), index});
  }
  return result;
}

}  // namespace kavro::scan
