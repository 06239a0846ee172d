// Text and PageChars requests through the real engine.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

TEST(EngineText, TextAndCharsOfUprightAndTurnedPages) {
  const std::string lines = text_at(72, 720, 12, "Top") + text_at(72, 80, 12, "Bottom");
  const std::string path = make_temp_dir() + "/pages.pdf";
  write_file(path, simple_pdf({PageSpec{612, 792, 0, lines, ""}, PageSpec{612, 792, 90, lines, ""},
                               PageSpec{612, 792, 0, "", ""}}));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);

  EXPECT_EQ(engine.request("{\"Text\":{\"index\":0}}"), "{\"Text\":\"Top\\r\\nBottom\"}");
  // The turned page holds both lines, in PDFium's order for it.
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":1}}"), "{\"Text\":\"Bottom\\r\\nTop\"}");
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":2}}"), "{\"Text\":\"\"}");
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":3}}"), "{\"Text\":\"\"}");

  const std::string upright = engine.request("{\"PageChars\":{\"page\":0}}");
  EXPECT_EQ(upright.rfind("{\"Chars\":[{\"c\":\"T\",\"x\":72,", 0), 0u) << upright;
  std::size_t count = 0;
  for (std::size_t at = upright.find("\"c\":"); at != std::string::npos; at = upright.find("\"c\":", at + 1)) ++count;
  EXPECT_EQ(count, 9u);  // no generated line break
  const std::string turned = engine.request("{\"PageChars\":{\"page\":1}}");
  EXPECT_NE(turned.find("\"y\":72,"), std::string::npos) << turned;  // the left edge became the top
  EXPECT_EQ(engine.request("{\"PageChars\":{\"page\":2}}"), "{\"Chars\":[]}");
  EXPECT_EQ(engine.request("{\"PageChars\":{\"page\":3}}"), "{\"Err\":\"corrupted\"}");
}

}  // namespace
}  // namespace kavro::test
