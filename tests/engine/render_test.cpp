// Render requests through the real engine: raw JPEG replies and the errors.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "jpeg_probe.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

TEST(EngineRender, JpegRepliesAndErrors) {
  const std::string path = make_temp_dir() + "/letter.pdf";
  write_file(path, simple_pdf({PageSpec{612, 792, 0, "0 0 0 rg 100 592 200 200 re f\n", ""},
                               PageSpec{100, 13.4f, 0, "", ""}}));
  EngineProcess engine;
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":1000}}"), "{\"Err\":\"no_such_doc\"}");
  ASSERT_EQ(engine.request("{\"Open\":{\"path\":" + json_quote(path) + ",\"password\":null}}").rfind("{\"Opened\":", 0),
            0u);

  struct Case {
    std::uint16_t index;
    std::int32_t width;
    int want_w, want_h;
  };
  const Case cases[] = {{0, 1000, 1000, 1294}, {0, -5, 16, 21}, {1, 16, 15, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.width));
    ASSERT_TRUE(engine.send("{\"Render\":{\"index\":" + std::to_string(c.index) +
                            ",\"width\":" + std::to_string(c.width) + "}}"));
    const auto reply = engine.read_reply();
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->kind, 1);
    const auto layout = jpeg_layout(reply->payload);
    EXPECT_TRUE(layout.soi && layout.jfif && layout.eoi);
    EXPECT_EQ(layout.sof, 0xC0);
    EXPECT_EQ(layout.width, c.want_w);
    EXPECT_EQ(layout.height, c.want_h);
  }

  ASSERT_TRUE(engine.send("{\"Render\":{\"index\":0,\"width\":612}}"));
  const auto reply = engine.read_reply();
  ASSERT_TRUE(reply.has_value());
  const auto image = decode_jpeg(reply->payload);
  ASSERT_TRUE(image.has_value());
  for (int channel : image->at(200, 100)) EXPECT_LT(channel, 30);
  for (int channel : image->at(500, 100)) EXPECT_GT(channel, 225);

  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":8192}}"), "{\"Err\":\"too_large\"}");
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":2,\"width\":1000}}"), "{\"Err\":\"corrupted\"}");
  // The document stays open and usable after the errors.
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":100}}").rfind("<raw ", 0), 0u);
}

}  // namespace
}  // namespace kavro::test
