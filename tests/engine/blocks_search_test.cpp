// Text blocks and text search through the real engine.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

PageSpec page(std::string content) {
  PageSpec page;
  page.content = std::move(content);
  return page;
}

TEST(EngineBlocksSearch, TextBlocksAndFindAllOnTheOpenDocument) {
  const std::string path = make_temp_dir() + "/two pages.pdf";
  write_file(path, simple_pdf({page("BT /F1 12 Tf 72 700 Td (Hello ) Tj /F2 12 Tf (world) Tj ET\n"),
                               page(text_at(72, 700, 12, "\\311T\\311 HELLO hello \\351t\\351"))}));
  EngineProcess engine;
  ASSERT_EQ(engine.request("{\"Open\":{\"path\":" + json_quote(path) + "}}").rfind("{\"Opened\":", 0), 0u);

  const std::string blocks = engine.request("{\"TextBlocks\":{\"page\":0}}");
  EXPECT_EQ(blocks.rfind("{\"Blocks\":[{\"ids\":[0,1],\"text\":\"Hello world\",", 0), 0u) << blocks;
  EXPECT_NE(blocks.find("\"size\":12,\"font\":\"Helvetica\",\"subset\":false,\"spans\":["
                        "{\"text\":\"Hello\",\"bold\":false,\"italic\":false,\"color\":0,\"family\":\"Helvetica\","
                        "\"size\":12},"
                        "{\"text\":\" world\",\"bold\":true,\"italic\":false,\"color\":0,\"family\":\"Helvetica\","
                        "\"size\":12}]}]}"),
            std::string::npos)
      << blocks;
  EXPECT_EQ(engine.request("{\"TextBlocks\":{\"page\":2}}"), "{\"Err\":\"corrupted\"}");

  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\" Hello \"}}"), "{\"Hits\":[[0,1],[1,2]]}");
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"\xC3\x89t\xC3\xA9\"}}"), "{\"Hits\":[[1,2]]}");
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"   \"}}"), "{\"Hits\":[]}");
  // A range of pages, clamped to the document.
  struct Range {
    const char* request;
    const char* hits;
  };
  for (const Range& c : {Range{R"({"FindAll":{"query":"hello","from":1,"to":2}})", R"({"Hits":[[1,2]]})"},
                         Range{R"({"FindAll":{"query":"hello","from":0,"to":1}})", R"({"Hits":[[0,1]]})"},
                         Range{R"({"FindAll":{"query":"hello","from":1}})", R"({"Hits":[[1,2]]})"},
                         Range{R"({"FindAll":{"query":"hello","to":1}})", R"({"Hits":[[0,1]]})"},
                         Range{R"({"FindAll":{"query":"hello","from":2,"to":9}})", R"({"Hits":[]})"},
                         Range{R"({"FindAll":{"query":"hello","from":1,"to":0}})", R"({"Hits":[]})"}}) {
    EXPECT_EQ(engine.request(c.request), c.hits) << c.request;
  }
}

TEST(EngineBlocksSearch, AWordSplitByAHyphenAtALineEndIsFoundAndHighlightedWhole) {
  const std::string path = make_temp_dir() + "/hyphen.pdf";
  write_file(path, simple_pdf({page(text_at(72, 700, 12, "the infor-") + text_at(72, 686, 12, "mation desk"))}));
  EngineProcess engine;
  ASSERT_EQ(engine.request("{\"Open\":{\"path\":" + json_quote(path) + "}}").rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine.request(R"({"FindAll":{"query":"Information"}})"), R"({"Hits":[[0,1]]})");
  EXPECT_EQ(engine.request(R"({"FindAll":{"query":"infor-mation"}})"), R"({"Hits":[[0,1]]})");
  // The page's glyphs, in which the window finds the hits it highlights:
  // the line's end hyphen comes as a soft hyphen, which the window reads
  // the word with or without.
  const std::string chars = engine.request(R"({"PageChars":{"page":0}})");
  std::string letters;
  for (std::size_t at = chars.find("\"c\":\""); at != std::string::npos; at = chars.find("\"c\":\"", at + 1)) {
    letters += chars.substr(at + 5, chars.find('"', at + 5) - at - 5);
  }
  EXPECT_NE(letters.find("infor\u00admation"), std::string::npos) << letters;
}

}  // namespace
}  // namespace kavro::test
