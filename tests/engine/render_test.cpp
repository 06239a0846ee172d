// Render requests through the real engine: raw JPEG replies and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"
#include "jpeg_probe.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

TEST(EngineRender, JpegRepliesAndErrors) {
  const std::string path = make_temp_dir() + "/letter.pdf";
  // The last page is a strip 144 times taller than wide, black at its foot.
  write_file(path,
             simple_pdf({PageSpec{612, 792, 0, "0 0 0 rg 100 592 200 200 re f\n", ""}, PageSpec{100, 13.4f, 0, "", ""},
                         PageSpec{612, 792, 90, "", ""}, PageSpec{100, 14'400, 0, "0 0 0 rg 0 0 100 100 re f\n", ""}}));
  EngineProcess engine;
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":1000}}"), "{\"Err\":\"no_such_doc\"}");
  ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);

  struct Case {
    std::uint16_t index;
    std::int32_t width;
    int want_w, want_h;
  };
  // The asked width is met exactly, whatever the height's rounding (a turned
  // page's 1545.45 rows round down), unless the height would pass what a
  // JPEG holds (65,500 rows as libjpeg writes it): the strip is then drawn
  // as wide as fits, also where the asked width's full height would pass the
  // pixel cap (1,000 x 144,000).
  const Case cases[] = {{0, 1000, 1000, 1294}, {0, -5, 16, 21},       {1, 16, 16, 2},        {2, 2000, 2000, 1545},
                        {3, 16, 16, 2304},     {3, 500, 454, 65'376}, {3, 1000, 454, 65'376}};
  const std::string jpeg = make_temp_dir() + "/page.jpg";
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
    // An independent reader agrees (MuPDF takes a JPEG without a density at
    // 96 dpi, so its pixels at 96 dpi are the image's), and every row
    // decodes: the strip's foot is black.
    write_file(jpeg, reply->payload);
    const std::string pgm = command_output("mutool draw -q -r 96 -c gray -F pgm -o - '" + jpeg + "' 2>/dev/null");
    EXPECT_EQ(pgm.substr(0, pgm.find('\n', 3) + 1),
              "P5\n" + std::to_string(c.want_w) + " " + std::to_string(c.want_h) + "\n");
    const auto image = decode_jpeg(reply->payload);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->height, c.want_h);
    EXPECT_EQ(image->warnings, 0);
    if (c.index == 3) {
      for (int channel : image->at(c.want_w / 2, c.want_h - 1)) EXPECT_LT(channel, 30);
    }
  }

  ASSERT_TRUE(engine.send("{\"Render\":{\"index\":0,\"width\":612}}"));
  const auto reply = engine.read_reply();
  ASSERT_TRUE(reply.has_value());
  const auto image = decode_jpeg(reply->payload);
  ASSERT_TRUE(image.has_value());
  for (int channel : image->at(200, 100)) EXPECT_LT(channel, 30);
  for (int channel : image->at(500, 100)) EXPECT_GT(channel, 225);

  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":8192}}"), "{\"Err\":\"too_large\"}");
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":4,\"width\":1000}}"), "{\"Err\":\"corrupted\"}");
  // The document stays open and usable after the errors.
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":100}}").rfind("<raw ", 0), 0u);
}

// Pages stay loaded after rendering (at most a few): drawing a page again, at
// its width or another, after others came and went, gives the same image as
// the first time.
TEST(EngineRender, KeptPagesRenderAsFreshOnes) {
  const std::string path = make_temp_dir() + "/six.pdf";
  std::vector<PageSpec> pages;
  for (int i = 0; i < 6; ++i) {
    pages.push_back(PageSpec{612, 792, i % 2 == 0 ? 0 : 90, text_at(72, 700, 24, "page " + std::to_string(i)), ""});
  }
  write_file(path, simple_pdf(pages));
  const auto render = [](EngineProcess& engine, int index, int width) {
    EXPECT_TRUE(
        engine.send("{\"Render\":{\"index\":" + std::to_string(index) + ",\"width\":" + std::to_string(width) + "}}"));
    const auto reply = engine.read_reply();
    return reply && reply->kind == 1 ? reply->payload : std::string();
  };
  const std::string open = open_request(path);

  std::vector<std::string> fresh;
  for (int i = 0; i < 6; ++i) {
    EngineProcess engine;  // nothing kept: each page drawn once, by an engine of its own
    ASSERT_EQ(engine.request(open).rfind("{\"Opened\":", 0), 0u);
    fresh.push_back(render(engine, i, 300));
    ASSERT_FALSE(fresh.back().empty());
  }
  EngineProcess engine;
  ASSERT_EQ(engine.request(open).rfind("{\"Opened\":", 0), 0u);
  const auto wide = render(engine, 1, 500);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(render(engine, static_cast<int>(i), 300), fresh[i]) << i;
  EXPECT_EQ(render(engine, 1, 300), fresh[1]);
  EXPECT_EQ(render(engine, 5, 300), fresh[5]);
  EXPECT_EQ(render(engine, 1, 500), wide);
}

}  // namespace
}  // namespace kavro::test
