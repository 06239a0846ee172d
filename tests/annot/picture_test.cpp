// Picture decoding for image stamps: formats, alpha, limits and refusals.
#include "pdf/annot/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <string>
#include <vector>

namespace kavro::pdf {
namespace {

// RGBA pixels (rows top down) as a PNG.
std::string png_of(std::uint32_t width, std::uint32_t height, const std::vector<unsigned char>& rgba,
                   std::uint32_t format = PNG_FORMAT_RGBA) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Pixels of `components` channels (3 RGB, 4 CMYK with an Adobe marker) as a JPEG.
std::string jpeg_of(int width, int height, const std::vector<unsigned char>& pixels, int components) {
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
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row =
        const_cast<unsigned char*>(pixels.data() + cinfo.next_scanline * static_cast<unsigned>(width * components));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

int byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

TEST(Picture, PngAlphaOnlyWhenSomePixelIsNotOpaque) {
  std::vector<unsigned char> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  const auto opaque = decode_picture(png_of(2, 2, rgba));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->width, 2U);
  EXPECT_EQ(opaque->height, 2U);
  EXPECT_EQ(opaque->rgb, std::string("\xFF\0\0\0\xFF\0\0\0\xFF\x09\x09\x09", 12));
  EXPECT_TRUE(opaque->alpha.empty());

  rgba[15] = 254;
  const auto translucent = decode_picture(png_of(2, 2, rgba));
  ASSERT_TRUE(translucent);
  EXPECT_EQ(translucent->alpha, std::string("\xFF\xFF\xFF\xFE"));

  // Grey and grey-alpha files come out as RGB too.
  const auto grey = decode_picture(png_of(2, 1, {10, 200}, PNG_FORMAT_GRAY));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->rgb, std::string("\x0A\x0A\x0A\xC8\xC8\xC8"));
  EXPECT_TRUE(grey->alpha.empty());
}

TEST(Picture, JpegRgbAndAdobeCmyk) {
  std::vector<unsigned char> rgb(16 * 16 * 3, 0);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250;
  const auto red = decode_picture(jpeg_of(16, 16, rgb, 3));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->width, 16U);
  EXPECT_TRUE(red->alpha.empty());
  EXPECT_NEAR(byte(red->rgb, 0), 250, 4);
  EXPECT_NEAR(byte(red->rgb, 1), 0, 4);

  // libjpeg writes CMYK files with an Adobe marker, whose values are read as
  // inverted ink (255 = none): no cyan, full magenta and yellow, no black is red.
  std::vector<unsigned char> cmyk(8 * 8 * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 255;      // no cyan (inverted)
    cmyk[i + 1] = 0;    // full magenta
    cmyk[i + 2] = 0;    // full yellow
    cmyk[i + 3] = 255;  // no black
  }
  const auto ink = decode_picture(jpeg_of(8, 8, cmyk, 4));
  ASSERT_TRUE(ink);
  EXPECT_NEAR(byte(ink->rgb, 0), 255, 4);
  EXPECT_NEAR(byte(ink->rgb, 1), 0, 4);
  EXPECT_NEAR(byte(ink->rgb, 2), 0, 4);
}

TEST(Picture, RefusesWhatIsNotAWholePictureWithinTheLimit) {
  const std::string png = png_of(2, 2, std::vector<unsigned char>(16, 128));
  const std::string jpeg = jpeg_of(8, 8, std::vector<unsigned char>(8 * 8 * 3, 77), 3);
  // A 4001 x 4000 header: 16,004,000 pixels. Its IHDR is patched, so its CRC
  // fails first with libpng; the JPEG frame header has no checksum.
  std::string big_jpeg = jpeg;
  const std::size_t sof = big_jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  big_jpeg[sof + 5] = static_cast<char>(4000 >> 8), big_jpeg[sof + 6] = static_cast<char>(4000 & 0xFF);
  big_jpeg[sof + 7] = static_cast<char>(4001 >> 8), big_jpeg[sof + 8] = static_cast<char>(4001 & 0xFF);
  const std::vector<std::string> refused = {
      "", "GIF89a", "%PDF-1.7", png.substr(0, png.size() / 2), jpeg.substr(0, 40), big_jpeg,
  };
  for (const auto& bytes : refused) EXPECT_FALSE(decode_picture(bytes)) << bytes.size();

  // Exactly at the limit is allowed by the header check (4000 x 4000).
  std::string at_limit = jpeg;
  for (const std::size_t at : {sof + 5, sof + 7}) {
    at_limit[at] = static_cast<char>(4000 >> 8), at_limit[at + 1] = static_cast<char>(4000 & 0xFF);
  }
  // Its data is too short for that size: libjpeg pads it, so it decodes.
  const auto padded = decode_picture(at_limit);
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::uint64_t{padded->width} * padded->height, kMaxPicturePixels);
}

}  // namespace
}  // namespace kavro::pdf
