// Pixel operations shared by the photo steps: luma, Gaussian blur, window
// maximum, quarter turns and fitting into a box. Images are pdf::Image with
// 1 (grey) or 3 (RGB) samples a pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/compress/image_codec.h"

namespace kavro::scan {

using pdf::Image;

// (1063 R + 3576 G + 361 B) / 5000 per pixel, integer division.
Image luma(const Image& rgb);

// Normalised weights exp(-1/2 ((i - taps/2) / sigma)^2), i = 0..taps-1.
std::vector<float> gaussian_kernel(int taps, float sigma);

// Samples as 32-bit floats, and back to bytes (nearest, halves away from
// zero, limited to 0..255).
std::vector<float> to_floats(const Image& image);
Image from_floats(const std::vector<float>& samples, std::uint32_t width, std::uint32_t height, std::size_t channels);

// Separable blur of every channel, rows then columns, in place; pixels beyond
// the border repeat the nearest edge pixel.
void blur_floats(std::vector<float>& samples, std::uint32_t width, std::uint32_t height, std::size_t channels,
                 const std::vector<float>& kernel);

// The blurred image brought back to bytes.
Image gaussian_blur(const Image& image, int taps, float sigma);

// Each pixel of a grey image replaced by the maximum of the window within
// `radius` rows and columns, cut at the edges.
Image window_max(const Image& grey, std::uint32_t radius);

// The image turned clockwise by `quarters` quarter turns (0..3).
Image turn_clockwise(const Image& image, unsigned quarters);

// Mirrored left to right.
Image mirror(const Image& image);

// The image scaled, up or down, to fit within box x box keeping its aspect
// ratio, each side rounded and at least 1.
Image fit_within(const Image& image, std::uint32_t box);

}  // namespace kavro::scan
