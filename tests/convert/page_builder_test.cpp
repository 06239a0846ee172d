// Pictures for the page builder: JPEG pass-through only when nothing must
// be turned, EXIF orientation applied, the conversion's pixel budget.
#include "convert/pdfout/page_builder.h"

#include <gtest/gtest.h>

#include "convert/common/budget.h"
#include "pdf/compress/image_codec.h"

namespace kavro::convert {
namespace {

std::string jpeg(std::uint32_t width, std::uint32_t height, std::size_t channels = 3) {
  pdf::Image image{width, height, channels, std::vector<std::uint8_t>(std::size_t{width} * height * channels, 90)};
  return pdf::encode_jpeg(image, 85).value_or("");
}

// The same JPEG with an EXIF segment carrying `orientation` after its start marker.
std::string with_orientation(const std::string& data, std::uint16_t orientation) {
  std::string tiff = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +  // one entry
                     std::string("\x01\x12\0\x03\0\0\0\x01", 8) +                       // orientation, SHORT, 1
                     std::string(1, '\0') + std::string(1, static_cast<char>(orientation)) + std::string(2, '\0') +
                     std::string(4, '\0');
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = body.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return data.substr(0, 2) + segment + body + data.substr(2);
}

TEST(DecodeImage, PassThroughUnlessTurned) {
  convert_budget().remaining_pixels = kConversionPixels;
  const std::string plain = jpeg(40, 20);
  const auto kept = decode_image(plain, kImageFilePixels);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->jpeg.value_or(""), plain);
  EXPECT_EQ(kept->components, 3);
  const auto gray = decode_image(jpeg(8, 8, 1), kImageFilePixels);
  ASSERT_TRUE(gray && gray->jpeg);
  EXPECT_EQ(gray->components, 1);

  const auto turned = decode_image(with_orientation(plain, 6), kImageFilePixels);
  ASSERT_TRUE(turned);
  EXPECT_FALSE(turned->jpeg);
  EXPECT_EQ(turned->width, 20u);
  EXPECT_EQ(turned->height, 40u);
  EXPECT_EQ(turned->pixels.size(), 20u * 40u * 3u);
  const auto upright = decode_image(with_orientation(plain, 1), kImageFilePixels);
  ASSERT_TRUE(upright && upright->jpeg);
}

// A marker that stands alone (TEM, or a restart) has no length after it:
// read as one, it sent the walk for the stored colours past the end of the
// data. Such a JPEG decodes, so it still passes through.
TEST(DecodeImage, MarkersWithoutLength) {
  convert_budget().remaining_pixels = kConversionPixels;
  const std::string plain = jpeg(16, 8);
  for (const std::string_view marker : {std::string_view("\xFF\x01"), std::string_view("\xFF\xFF\xFF\x01")}) {
    const std::string marked = plain.substr(0, 2) + std::string(marker) + plain.substr(2);
    const auto kept = decode_image(marked, kImageFilePixels);
    ASSERT_TRUE(kept) << marker.size();
    EXPECT_EQ(kept->jpeg.value_or(""), marked);
    EXPECT_EQ(kept->components, 3);
    // Nor do they hide the EXIF segment after them: the picture is still turned.
    const std::string turned_source = with_orientation(plain, 6);
    const auto turned =
        decode_image(turned_source.substr(0, 2) + std::string(marker) + turned_source.substr(2), kImageFilePixels);
    ASSERT_TRUE(turned) << marker.size();
    EXPECT_EQ(turned->width, 8u);
    EXPECT_EQ(turned->height, 16u);
  }
}

TEST(DecodeImage, PixelBudgetAndCaps) {
  const std::string big = jpeg(100, 100);
  const std::string small = jpeg(10, 10);
  convert_budget().remaining_pixels = 9'999;
  EXPECT_FALSE(decode_image(big, kImageFilePixels));
  EXPECT_EQ(convert_budget().remaining_pixels, 9'999u);
  EXPECT_TRUE(decode_image(small, kImageFilePixels));
  EXPECT_EQ(convert_budget().remaining_pixels, 9'899u);
  convert_budget().remaining_pixels = kConversionPixels;
  EXPECT_FALSE(decode_image(big, 9'999));
  EXPECT_FALSE(decode_image("not a picture", kImageFilePixels));
  EXPECT_FALSE(decode_image("", kImageFilePixels));
}

TEST(PageBuilder, ImageNamesAndPageLimit) {
  PdfOutput output;
  DecodedImage image;
  image.width = image.height = 1;
  image.pixels = "abc";
  EXPECT_EQ(add_image_xobject(output, image).name, "Im1");
  image.alpha = std::string("\x80", 1);
  const XObjectRef second = add_image_xobject(output, image);
  EXPECT_EQ(second.name, "Im2");
  for (std::size_t i = 0; i < kMaxOutputPages; ++i) ASSERT_TRUE(add_page(output, PageContent{{}, {}, 10, 10}));
  const auto refused = add_page(output, PageContent{{}, {}, 10, 10});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ipc::EngineError::too_large("pages"));
  EXPECT_EQ(output.page_count(), kMaxOutputPages);
}

}  // namespace
}  // namespace kavro::convert
