// Text detection: the detection model's probability map grouped into
// connected regions, each fitted with an oriented, enlarged rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/compress/image_codec.h"
#include "scan/ocr/engine.h"

namespace kavro::scan {

// One detected line in page-image pixels: centre, length along (cos, sin),
// height along (-sin, cos).
struct TextBox {
  float cx = 0, cy = 0, w = 0, h = 0, cos = 1, sin = 0;
};

// At most this many boxes a page; they bound the recognition work.
inline constexpr std::size_t kMaxTextBoxes = 5000;

// Pixels of the detection input, about: the network holds some 180 bytes for
// each, which keeps the largest page within its memory bound, and a letter
// page (about 1,150 x 1,470 here) reads as well as at 2,400 pixels high, in
// well under half the time.
inline constexpr std::uint64_t kMaxDetectionPixels = 1'700'000;

// Height of a line's box in the detection input, about, from which lines
// read as well as when enlarged further: on pages rendered at 50 to 100 dpi
// and on a small book scan, boxes of 20 to 25 pixels lost a few characters in
// a hundred on some. A box is some 2.5 times as high as its letters.
inline constexpr float kDetectionLineHeight = 48;

// The model input side for an image side: 32 x the nearest integer of
// side x k / 32, at least 32.
std::uint32_t detection_side(std::uint32_t side, float k);
// k for an image of `width` x `height`: a longer side over 2,400 pixels
// brought to 2,400, one under 1,200 enlarged to 1,600, then the area brought
// within kMaxDetectionPixels.
float detection_scale(std::uint32_t width, std::uint32_t height);

// Whether an image to be enlarged for detection (by `k`) is first detected
// at its own size: only where that costs at most an eighth of the enlarged
// pass.
bool looks_at_native_size_first(std::uint32_t width, std::uint32_t height, float k);
// The scale to detect at, given the boxes found at the image's own size and
// the enlargement `k` it would otherwise get: the one that brings its
// shorter lines about kDetectionLineHeight pixels high, within [1, k]; `k`
// when nothing was found.
float detection_rescale(const std::vector<TextBox>& native_boxes, float k);

// Boxes of a probability map of `rows` x `cols` values (row-major) for an
// image of `width` x `height` pixels, in reading order.
std::vector<TextBox> boxes_from_map(const float* map, std::size_t rows, std::size_t cols, std::uint32_t width,
                                    std::uint32_t height);

// `image` is RGB; a small one is detected twice where looks_at_native_size_first
// says so, at its own size and then at detection_rescale. Errors:
// "OCR (détection) : ...".
Result<std::vector<TextBox>> detect_text_boxes(const OcrModel& detection, const pdf::Image& image);

}  // namespace kavro::scan
