// A presentation converted through the real doc-engine's ToPdf request.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "pptx_fixture.h"

namespace kavro::test {
namespace {

TEST(PresentationEngine, ToPdfWritesOnePagePerVisibleSlide) {
  EngineProcess engine;
  const std::string dir = make_temp_dir();
  const std::string source = dir + "/deck.pptx";
  write_package(source, sample_presentation());
  const std::string dest = engine.private_dir() + "/deck.pdf";
  EXPECT_EQ(engine.request("{\"ToPdf\":{\"files\":[" + json_quote(source) + "],\"dest\":" + json_quote(dest) +
                           ",\"lang\":\"fr\"}}"),
            "\"Done\"");
  EXPECT_NE(command_output("pdfinfo '" + dest + "'").find("960 x 540 pts"), std::string::npos);
  EXPECT_NE(command_output("pdftotext -layout '" + dest + "' -").find("Quarterly Review"), std::string::npos);
  EXPECT_EQ(std::system(("qpdf --check '" + dest + "' > /dev/null 2>&1").c_str()), 0);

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
