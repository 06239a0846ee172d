// A presentation converted through the real doc-engine's ToPdf request.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "pptx_fixture.h"

namespace kavro::test {
namespace {

// Sends one engine process three requests in turn: a good deck, the same deck with another picture
// format, and a file that is no package. The refusal comes last, after two conversions by the same
// process.
TEST(PresentationEngine, ToPdfWritesOnePagePerVisibleSlide) {
  EngineProcess engine;
  const std::string dir = make_temp_dir();
  const std::string source = dir + "/deck.pptx";
  write_package(source, sample_presentation());
  const std::string dest = engine.private_dir() + "/deck.pdf";
  // The reply is compared as raw JSON text, so the quotes around Done are part of the expected
  // value.
  EXPECT_EQ(engine.request("{\"ToPdf\":{\"files\":[" + json_quote(source) + "],\"dest\":" + json_quote(dest) +
                           ",\"lang\":\"fr\"}}"),
            "\"Done\"");
  // The slide size of 12192000 by 6858000 EMU, at 12700 EMU a point, gives 960 by 540.
  EXPECT_NE(command_output("pdfinfo '" + dest + "'").find("960 x 540 pts"), std::string::npos);
  EXPECT_NE(command_output("pdftotext -layout '" + dest + "' -").find("Quarterly Review"), std::string::npos);
  EXPECT_EQ(std::system(("qpdf --check '" + dest + "' > /dev/null 2>&1").c_str()), 0);

  // The same slide with a GIF picture (6 × 4 green pixels): drawn like the PNG.
  PackageParts with_gif = sample_presentation();
  with_gif.erase("ppt/media/image1.png");
  // The data holds zero bytes, so the length 37 has to be passed; without it the string would end
  // at the first zero.
  with_gif["ppt/media/image1.gif"] = std::string(
      "GIF89a\x06\x00\x04\x00\xf0\x00\x00\x00\xa0\x00\xff\xff\xff\x2c\x00\x00\x00\x00\x06\x00\x04\x00\x00\x02"
      "\x04\x84\x8f\xa9\x57\x00\x3b",
      37);
  std::string& slide_rels = with_gif["ppt/slides/_rels/slide1.xml.rels"];
  // The slide reaches its picture through this target, so the part and the relationship must
  // change together. Both names are 10 characters long.
  slide_rels.replace(slide_rels.find("image1.png"), 10, "image1.gif");
  const std::string gif_source = dir + "/gif.pptx";
  write_package(gif_source, with_gif);
  const std::string gif_dest = engine.private_dir() + "/gif.pdf";
  EXPECT_EQ(engine.request("{\"ToPdf\":{\"files\":[" + json_quote(gif_source) + "],\"dest\":" + json_quote(gif_dest) +
                           ",\"lang\":\"fr\"}}"),
            "\"Done\"");
  // The PNG in the sample is 4 by 4, so a 6 by 4 image has to come from the GIF.
  EXPECT_NE(command_output("pdfimages -list '" + gif_dest + "'").find("     6     4  rgb"), std::string::npos);

  // Not a package at all: refused before any page is drawn, nothing written.
  const std::string broken = dir + "/broken.pptx";
  write_file(broken, "PK but not a zip");
  const std::string none = engine.private_dir() + "/none.pdf";
  EXPECT_EQ(engine.request("{\"ToPdf\":{\"files\":[" + json_quote(broken) + "],\"dest\":" + json_quote(none) +
                           ",\"lang\":\"fr\"}}"),
            "{\"Err\":\"corrupted\"}");
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace kavro::test
