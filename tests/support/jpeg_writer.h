// JPEG files written by libjpeg into memory, for the tests and benchmarks that
// need pictures of their own: any size, RGB or CMYK, and the compressor's
// settings (quality, sampling, a scan script, markers) left to the caller.
// Header-only; needs libjpeg.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace kavro::test {

// width × height pixels of `components` samples (3 RGB, 4 CMYK, which
// libjpeg marks as Adobe's); `row(y)` gives row y's samples. `setup` runs
// after the defaults, `started` right after the compressor starts (where
// markers go).
template <class Row, class Setup, class Started>
std::string write_jpeg_with(int width, int height, int components, Row&& row, Setup&& setup, Started&& started) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  setup(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  started(cinfo);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

inline void no_jpeg_step(jpeg_compress_struct&) {}

// Progressive: the DC scan, then each component's AC coefficients in bands of
// `band` coefficients (1: 190 scans in all, 21: ten).
inline std::vector<jpeg_scan_info> progressive_script(int band) {
  std::vector<jpeg_scan_info> script;
  script.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int component = 0; component < 3; ++component) {
    for (int first = 1; first <= 63; first += band) {
      script.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, first, std::min(first + band - 1, 63), 0, 0});
    }
  }
  return script;
}

// A width × height colour pattern whose scans are `script` (empty: baseline).
inline std::string jpeg_with_scans(int width, int height, const std::vector<jpeg_scan_info>& script) {
  std::vector<unsigned char> line(static_cast<std::size_t>(width) * 3);
  return write_jpeg_with(
      width, height, 3,
      [&](int y) {
        for (std::size_t i = 0; i < line.size(); ++i)
          line[i] = static_cast<unsigned char>((i + static_cast<std::size_t>(y)) * 13 % 256);
        return line.data();
      },
      [&](jpeg_compress_struct& cinfo) {
        if (script.empty()) return;
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
      },
      no_jpeg_step);
}

// A CMYK picture: no ink on its left half, `ink` (C, M, Y, K; 255 is full)
// on its right half. With `adobe`, written as Adobe does (its marker, values
// inverted: 0 is full ink); else plainly, without the marker.
inline std::string cmyk_halves_jpeg(int width, int height, bool adobe, std::array<unsigned char, 4> ink) {
  std::vector<unsigned char> line(static_cast<std::size_t>(width) * 4);
  for (int x = 0; x < width; ++x) {
    for (std::size_t c = 0; c < 4; ++c) {
      const unsigned char value = x < width / 2 ? 0 : ink[c];
      line[static_cast<std::size_t>(x) * 4 + c] = adobe ? static_cast<unsigned char>(255 - value) : value;
    }
  }
  return write_jpeg_with(
      width, height, 4, [&](int) { return line.data(); },
      [&](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, 95, TRUE);
        cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
      },
      no_jpeg_step);
}

}  // namespace kavro::test
