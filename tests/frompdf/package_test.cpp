// XML escaping and the ZIP package every office writer ends with.
#include "convert/frompdf/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine_harness.h"

namespace kavro::convert::frompdf {
namespace {

TEST(XmlEscape, KeepsWhatXmlHoldsAndEscapesOnce) {
  EXPECT_EQ(xml_escape_text("a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; 'd'");
  EXPECT_EQ(xml_escape_text("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape_text("a\nb\rc\u0085d\uFFFEe\tf"), "abcde\tf");
  EXPECT_EQ(xml_escape_text("\u00A0\U0001F600>"), "\u00A0\U0001F600&gt;");
  EXPECT_EQ(
      relationships_xml({}),
      std::string(kXmlDeclaration) +
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)");
}

TEST(ZipPackage, SameBytesEachTimeReadableAndNeverOverwrites) {
  const std::string dir = test::make_temp_dir();
  const std::vector<PackagePart> parts{{"word/document.xml", "<x/>"}, {"word/média.xml", std::string(5000, 'a')}};
  ASSERT_TRUE(write_zip_package(dir + "/a.zip", parts));
  ASSERT_TRUE(write_zip_package(dir + "/b.zip", parts));
  EXPECT_EQ(test::read_file(dir + "/a.zip"), test::read_file(dir + "/b.zip"));
  const std::string listing = test::command_output("zipinfo '" + dir + "/a.zip'");
  EXPECT_NE(listing.find("-rw-r--r--"), std::string::npos) << listing;
  EXPECT_NE(listing.find("80-Jan-01 00:00"), std::string::npos) << listing;
  EXPECT_NE(listing.find("word/média.xml"), std::string::npos) << listing;
  EXPECT_EQ(test::command_output("unzip -p '" + dir + "/a.zip' word/document.xml"), "<x/>");
  // Bit 11 (UTF-8 name) only on the entry whose name needs it.
  const std::string bytes = test::read_file(dir + "/a.zip");
  std::vector<std::uint16_t> flags;
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    flags.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 6]) |
                                               (static_cast<unsigned char>(bytes[at + 7]) << 8)));
  }
  ASSERT_EQ(flags.size(), 2U);
  EXPECT_EQ(flags[0] & 0x800, 0);
  EXPECT_NE(flags[1] & 0x800, 0);
  const auto refused = write_zip_package(dir + "/a.zip", {{"x.xml", "<y/>"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ipc::ErrorCode::io);
  EXPECT_EQ(test::read_file(dir + "/a.zip"), test::read_file(dir + "/b.zip"));
}

}  // namespace
}  // namespace kavro::convert::frompdf
