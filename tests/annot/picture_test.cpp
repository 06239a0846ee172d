// Picture decoding for image stamps: formats, alpha, limits and refusals.
#include "pdf/annot/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "picture_files.h"

namespace kavro::pdf {
namespace {

using test::gif_of;
using test::jpeg_of;
using test::png_of;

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
  EXPECT_EQ(translucent->rgb.substr(9), "\x09\x09\x09");  // a visible pixel keeps its colour

  // A fully transparent pixel, stored black, is white under its mask (for
  // readers that ignore the mask).
  rgba[12] = rgba[13] = rgba[14] = rgba[15] = 0;
  const auto clear = decode_picture(png_of(2, 2, rgba));
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->alpha, std::string("\xFF\xFF\xFF\0", 4));
  EXPECT_EQ(clear->rgb.substr(9), "\xFF\xFF\xFF");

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
  // A header of 4001 x 4000: 16,004,000 pixels. (A patched PNG header would
  // fail its checksum first; the JPEG frame header has none.)
  const std::string big_jpeg = test::with_size(jpeg, 4001, 4000);
  const std::vector<std::string> refused = {
      "", "GIF89a", "%PDF-1.7", png.substr(0, png.size() / 2), jpeg.substr(0, 40), big_jpeg,
  };
  for (const auto& bytes : refused) EXPECT_FALSE(decode_picture(bytes)) << bytes.size();

  // Exactly at the limit is allowed by the header check (4000 x 4000).
  const std::string at_limit = test::with_size(jpeg, 4000, 4000);
  // Its data is too short for that size: libjpeg pads it, so it decodes.
  const auto padded = decode_picture(at_limit);
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::uint64_t{padded->width} * padded->height, kMaxPicturePixels);
}

// The size a header says, whatever the limit: a picture too large to decode
// is still told from a damaged one.
TEST(Picture, SizeFromTheHeaderAlone) {
  const std::string png = png_of(3, 2, std::vector<unsigned char>(24, 128));
  const std::string jpeg = jpeg_of(8, 8, std::vector<unsigned char>(8 * 8 * 3, 77), 3);
  const struct {
    std::string bytes;
    std::uint32_t width, height;  // 0 x 0: no size
  } cases[] = {
      {png, 3, 2},
      {png.substr(0, 24), 3, 2},
      {test::with_size(jpeg, 9000, 7000), 9000, 7000},
      {png.substr(0, 23), 0, 0},
      {jpeg.substr(0, 3), 0, 0},
      {"GIF89a", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    const auto size = picture_size(c.bytes);
    EXPECT_EQ(size.has_value(), c.width != 0) << c.bytes.size();
    if (size) {
      EXPECT_EQ(std::make_pair(size->width, size->height), std::make_pair(c.width, c.height));
    }
  }
}

constexpr auto kGif = PictureFormats::png_jpeg_gif;

TEST(Picture, GifFirstFrameWhereTheCallerTakesGif) {
  const std::vector<GifColorType> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const std::string plain = gif_of(3, 2, {0, 1, 2, 3, 3, 0}, palette);
  EXPECT_FALSE(decode_picture(plain));  // stamps and image files take PNG and JPEG only
  const auto decoded = decode_picture(plain, kMaxPicturePixels, kGif);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3U);
  EXPECT_EQ(decoded->height, 2U);
  EXPECT_EQ(decoded->rgb, std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0", 18));
  EXPECT_TRUE(decoded->alpha.empty());

  // The transparent colour of the graphic control block.
  const auto holes = decode_picture(gif_of(2, 2, {0, 3, 3, 1}, palette, 3), kMaxPicturePixels, kGif);
  ASSERT_TRUE(holes);
  EXPECT_EQ(holes->alpha, std::string("\xFF\0\0\xFF", 4));

  // Interlaced rows come back in picture order.
  std::vector<unsigned char> rows(10);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i % 4);
  const auto interlaced = decode_picture(gif_of(1, 10, rows, palette, -1, true), kMaxPicturePixels, kGif);
  ASSERT_TRUE(interlaced);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(byte(interlaced->rgb, 3 * i), palette[rows[i]].Red) << i;
    EXPECT_EQ(byte(interlaced->rgb, 3 * i + 2), palette[rows[i]].Blue) << i;
  }
}

TEST(Picture, HostileGifsFailBeforeTheirPixels) {
  const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}};
  const std::string gif = gif_of(64, 64, std::vector<unsigned char>(64 * 64, 1), palette);
  ASSERT_FALSE(gif.empty());
  const auto le16 = [](std::string bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
  };
  // The frame descriptor follows the header, screen descriptor and 2-colour
  // palette: ',' at 19, then left, top, width, height.
  ASSERT_EQ(gif[19], ',');
  const std::string huge_canvas = le16(le16(gif, 6, 60000), 8, 60000);
  const std::string huge_frame = le16(le16(gif, 24, 65535), 26, 65535);
  const std::vector<std::string> refused = {
      "GIF89a",
      gif.substr(0, gif.size() / 2),  // truncated inside the pixels
      gif.substr(0, 19),              // no frame
      huge_canvas,
      huge_frame,
      le16(le16(gif, 20, 65535), 22, 65535),  // a frame far off its canvas
  };
  for (const auto& bytes : refused) EXPECT_FALSE(decode_picture(bytes, kMaxPicturePixels, kGif)) << bytes.size();
  // Within a smaller limit the same file is refused too.
  EXPECT_TRUE(decode_picture(gif, 64 * 64, kGif));
  EXPECT_FALSE(decode_picture(gif, 64 * 64 - 1, kGif));
}

}  // namespace
}  // namespace kavro::pdf
