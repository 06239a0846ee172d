// Reads back the JPEGs the engine writes: the marker layout, and the decoded
// pixels and quantisation tables through libjpeg. Header-only; the test
// binaries get libjpeg through the document layer's link.
#pragma once

#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kavro::test {

struct JpegLayout {
  bool soi = false;
  bool jfif = false;      // APP0 "JFIF\0" right after SOI
  int density_unit = -1;  // 0: aspect ratio only
  int x_density = 0, y_density = 0;
  int sof = -1;    // the frame marker's second byte: 0xC0 baseline
  int frames = 0;  // how many frame markers
  int precision = 0;
  int width = 0, height = 0;
  std::vector<int> sampling;  // per component, 0xHV
  bool eoi = false;
};

inline JpegLayout jpeg_layout(const std::string& jpeg) {
  JpegLayout out;
  const auto byte = [&](std::size_t i) { return i < jpeg.size() ? static_cast<unsigned char>(jpeg[i]) : 0u; };
  const auto be16 = [&](std::size_t i) { return static_cast<int>(byte(i) << 8 | byte(i + 1)); };
  out.soi = byte(0) == 0xFF && byte(1) == 0xD8;
  out.eoi = jpeg.size() >= 2 && byte(jpeg.size() - 2) == 0xFF && byte(jpeg.size() - 1) == 0xD9;
  std::size_t i = 2;
  bool first = true;
  while (out.soi && i + 4 <= jpeg.size() && byte(i) == 0xFF) {
    const unsigned marker = byte(i + 1);
    const int length = be16(i + 2);
    const std::size_t body = i + 4;
    if (marker == 0xE0 && first && jpeg.compare(body, 5, std::string("JFIF\0", 5)) == 0) {
      out.jfif = true;
      out.density_unit = static_cast<int>(byte(body + 7));
      out.x_density = be16(body + 8);
      out.y_density = be16(body + 10);
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      ++out.frames;
      out.sof = static_cast<int>(marker);
      out.precision = static_cast<int>(byte(body));
      out.height = be16(body + 1);
      out.width = be16(body + 3);
      const int components = static_cast<int>(byte(body + 5));
      for (int c = 0; c < components; ++c) {
        out.sampling.push_back(static_cast<int>(byte(body + 6 + 3 * static_cast<std::size_t>(c) + 1)));
      }
    }
    if (marker == 0xDA) break;  // entropy-coded data follows
    first = false;
    i += 2 + static_cast<std::size_t>(length);
  }
  return out;
}

struct DecodedJpeg {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<std::array<int, 64>, 2> quant{};  // luminance, chrominance, natural order
  long warnings = 0;                           // damaged data the decoder got past
  bool restarts = false;                       // a restart interval is set

  std::array<int, 3> at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

namespace jpeg_probe_detail {
struct Errors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
[[noreturn]] inline void fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1); }
inline void quiet(j_common_ptr) {}
}  // namespace jpeg_probe_detail

inline std::optional<DecodedJpeg> decode_jpeg(const std::string& jpeg) {
  DecodedJpeg out;
  jpeg_decompress_struct cinfo{};
  jpeg_probe_detail::Errors errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_probe_detail::fail;
  errors.pub.output_message = jpeg_probe_detail::quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  for (int t = 0; t < 2; ++t) {
    if (cinfo.quant_tbl_ptrs[t] == nullptr) continue;
    for (int k = 0; k < 64; ++k)
      out.quant[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = cinfo.quant_tbl_ptrs[t]->quantval[k];
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        out.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * static_cast<std::size_t>(out.width) * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  out.restarts = cinfo.restart_interval != 0;
  jpeg_finish_decompress(&cinfo);
  out.warnings = errors.pub.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace kavro::test
