// The EXIF orientation of a photo's JPEG, read from its segments before the
// scan.
#include "scan/photo/photo_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::scan {
namespace {

using namespace std::string_literals;

// An APP1 EXIF segment whose one entry is the orientation.
std::string exif_orientation(char orientation) {
  const std::string body =
      "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0"s + orientation + "\0\0\0\0\0\0"s;
  return "\xFF\xE1"s + static_cast<char>((body.size() + 2) >> 8) + static_cast<char>((body.size() + 2) & 0xFF) + body;
}

TEST(PhotoFile, OrientationBehindMarkersWithoutLength) {
  const auto encoded = encode_photo_jpeg(Image{4, 2, 3, std::vector<std::uint8_t>(24, 128)}, 80);
  ASSERT_TRUE(encoded);
  const std::string plain = *encoded;
  // TEM, a restart marker and fill bytes carry no length of their own.
  for (const std::string& lone : {""s, "\xFF\x01"s, "\xFF\xD5"s, "\xFF\xFF\xFF\x01"s}) {
    const std::string jpeg = plain.substr(0, 2) + lone + exif_orientation(6) + plain.substr(2);
    EXPECT_EQ(jpeg_exif_orientation(jpeg), 6) << lone.size();
  }
  EXPECT_EQ(jpeg_exif_orientation(plain), 1);
}

}  // namespace
}  // namespace kavro::scan
