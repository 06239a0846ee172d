#include "pdf/blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/font_style.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::PageSpec;
using test::text_at;

class TextBlocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  static PageSpec page(std::string content, int rotate = 0) {
    PageSpec page;
    page.content = std::move(content);
    page.rotate = rotate;
    return page;
  }

  Result<std::vector<ipc::Block>> read(const std::vector<PageSpec>& pages, std::uint16_t index = 0) {
    const std::string path = dir_ + "/doc" + std::to_string(serial_++) + ".pdf";
    test::write_file(path, test::simple_pdf(pages));
    auto doc = open_with_pdfium(path, std::nullopt);
    EXPECT_TRUE(doc.has_value());
    if (!doc) return fail(ErrorCode::io);
    return read_text_blocks(*doc, index);
  }

  std::vector<ipc::Block> blocks(const std::string& content, int rotate = 0) {
    auto result = read({page(content, rotate)});
    EXPECT_TRUE(result.has_value());
    return result.value_or(std::vector<ipc::Block>{});
  }

  // The page-space left and right edges of a word drawn alone at x = 0.
  std::pair<float, float> edges(const std::string& word) {
    const auto alone = blocks(text_at(0, 700, 12, word));
    EXPECT_EQ(alone.size(), 1u);
    if (alone.empty()) return {0, 0};
    return {alone[0].x, alone[0].x + alone[0].w};
  }

  std::string dir_ = test::make_temp_dir();
  int serial_ = 0;
};

std::vector<std::string> texts(const std::vector<ipc::Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks) out.push_back(block.text);
  return out;
}

TEST_F(TextBlocks, TwoFontsOnOneLineGiveOneBlockWithABoldSpan) {
  const auto result = blocks(
      "BT /F1 12 Tf 72 500 Td (Hello ) Tj /F2 12 Tf (world) Tj ET\n"
      "BT 1 0 0 rg /F2 12 Tf 2 0 0 2 72 400 Tm (Big) Tj ET\n");
  ASSERT_EQ(result.size(), 2u);

  const ipc::Block& line = result[0];
  EXPECT_EQ(line.ids, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(line.text, "Hello world");  // trailing space of "Hello " dropped, gap gives one back
  EXPECT_EQ(line.font, "Helvetica");
  EXPECT_FALSE(line.subset);  // standard fonts are not embedded
  EXPECT_EQ(line.size, 12.0f);
  ASSERT_EQ(line.spans.size(), 2u);
  EXPECT_EQ(line.spans[0], (ipc::Span{"Hello", false, false, 0, "Helvetica", 12.0f}));
  EXPECT_EQ(line.spans[1], (ipc::Span{" world", true, false, 0, "Helvetica", 12.0f}));
  EXPECT_NEAR(line.y, 792 - 500 - 8.6, 1.0);  // top of the capitals, from the top of the page

  // Size is the font size scaled by the text matrix; colour is 0xRRGGBB.
  const ipc::Block& big = result[1];
  EXPECT_EQ(big.ids, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(big.font, "Helvetica-Bold");
  EXPECT_EQ(big.size, 24.0f);
  ASSERT_EQ(big.spans.size(), 1u);
  EXPECT_EQ(big.spans[0], (ipc::Span{"Big", true, false, 0xFF0000, "Helvetica", 24.0f}));
}

TEST_F(TextBlocks, GapsDecideSpacesAndBlocks) {
  const auto [hello_left, hello_right] = edges("Hello");
  const auto [world_left, world_right] = edges("world");
  struct Case {
    float gap;
    std::vector<std::string> texts;
  };
  // At size 12 a space needs a gap above 1.8, a new block one above 18.
  for (const Case& c :
       {Case{3, {"Hello world"}}, Case{1, {"Helloworld"}}, Case{17, {"Hello world"}}, Case{20, {"Hello", "world"}}}) {
    SCOPED_TRACE(c.gap);
    // world's drawing origin such that its left edge lies `gap` after Hello's right edge
    const float origin = 72 + hello_right + c.gap - world_left;
    const auto result = blocks(text_at(72, 700, 12, "Hello") + text_at(origin, 700, 12, "world"));
    EXPECT_EQ(texts(result), c.texts);
    if (result.size() == 1) {
      EXPECT_EQ(result[0].ids, (std::vector<std::uint32_t>{0, 1}));
      EXPECT_NEAR(result[0].x, 72 + hello_left, 0.01);
      EXPECT_NEAR(result[0].w, origin + world_right - 72 - hello_left, 0.01);
    } else if (result.size() == 2) {
      EXPECT_EQ(result[0].y, result[1].y);  // same line: left to right
      EXPECT_LT(result[0].x, result[1].x);
    }
  }
}

TEST_F(TextBlocks, ItemsShareALineOnlyWithinHalfTheirSize) {
  const auto [left, right] = edges("Hello");
  const float second = 72 + right + 3 - left;
  // Same word, so the centres differ exactly by the baseline offset; half of 12 is 6.
  EXPECT_EQ(texts(blocks(text_at(72, 700, 12, "Hello") + text_at(second, 695, 12, "Hello"))),
            (std::vector<std::string>{"Hello Hello"}));
  // Drawn lower line first: blocks still come out top to bottom.
  const auto apart = blocks(text_at(second, 693, 12, "Hello") + text_at(72, 700, 12, "Hello"));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].ids, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(apart[1].ids, (std::vector<std::uint32_t>{0}));
  EXPECT_NEAR(apart[1].y - apart[0].y, 7, 0.01);
}

TEST_F(TextBlocks, HiddenAndBlankTextIsLeftOutButKeepsItsIndex) {
  // Object 0 is a path, 1 invisible text, 2 clipping-only text, 3 only spaces.
  const std::string hidden =
      "0 0 m 10 10 l S\n"
      "q BT /F1 12 Tf 3 Tr 72 700 Td (Invisible) Tj ET Q\n"
      "q BT /F1 12 Tf 7 Tr 72 600 Td (Clip) Tj ET Q\n"
      "BT /F1 12 Tf 72 650 Td (   ) Tj ET\n";
  EXPECT_TRUE(blocks(hidden).empty());
  EXPECT_TRUE(blocks("").empty());

  const auto result =
      blocks(hidden + text_at(72, 500, 12, "Hello") + "q BT /F1 12 Tf 2 Tr 72 400 Td (Stroked) Tj ET Q\n");
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].ids, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(result[1].ids, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(result[1].text, "Stroked");
}

TEST_F(TextBlocks, RotatedPagesMapBoxesToTheDisplayedPage) {
  const auto [left, right] = edges("Hello");
  const std::string content =
      text_at(72, 700, 12, "Hello") + text_at(72 + right + 3 - left, 700, 12, "Hello") + text_at(300, 100, 12, "Low");
  const auto upright = blocks(content);
  ASSERT_EQ(upright.size(), 2u);
  for (int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const auto turned = blocks(content, rotate);
    // Lines still run along the page-space x axis: the two words stay one block.
    ASSERT_EQ(turned.size(), 2u);
    for (const ipc::Block& block : turned) {
      const auto* same = block.text == upright[0].text ? &upright[0] : &upright[1];
      ASSERT_EQ(block.text, same->text);
      // Page-space box of the upright block on the 612 x 792 page.
      const float x0 = same->x, x1 = same->x + same->w, y1 = 792 - same->y, y0 = y1 - same->h;
      float x = 0, y = 0, w = x1 - x0, h = y1 - y0;
      if (rotate == 90) x = y0, y = x0, std::swap(w, h);
      if (rotate == 180) x = 612 - x1, y = y0;
      if (rotate == 270) x = 792 - y1, y = 612 - x1, std::swap(w, h);
      EXPECT_NEAR(block.x, x, 0.01);
      EXPECT_NEAR(block.y, y, 0.01);
      EXPECT_NEAR(block.w, w, 0.01);
      EXPECT_NEAR(block.h, h, 0.01);
    }
    // Reading order follows the displayed page.
    EXPECT_TRUE(turned[0].y < turned[1].y || (turned[0].y == turned[1].y && turned[0].x <= turned[1].x));
  }
}

TEST_F(TextBlocks, AtMostTwentyThousandItems) {
  // 20,001 one-letter objects, each far enough from its neighbours to be its own block.
  std::string content;
  for (int i = 0; i < 20'001; ++i) {
    char object[80];
    std::snprintf(object, sizeof object, "BT /F1 1 Tf %d %d Td (a) Tj ET\n", 10 + 3 * (i % 200), 10 + 7 * (i / 200));
    content += object;
  }
  const auto result = blocks(content);
  ASSERT_EQ(result.size(), 20'000u);
  std::vector<bool> seen(20'001, false);
  for (const auto& block : result) {
    ASSERT_EQ(block.ids.size(), 1u);
    seen.at(block.ids[0]) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 20'000);
  EXPECT_FALSE(seen[20'000]);
}

TEST_F(TextBlocks, MissingPageIsCorrupted) {
  const auto result = read({page(text_at(72, 700, 12, "Hello"))}, 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::corrupted);
}

TEST(FontNames, FamilyStyleAndSubsetTag) {
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic, tagged;
  };
  const Case cases[] = {
      {"ABCDEF+Arial-BoldMT", "Arial", true, false, true},
      {"TimesNewRomanPS-ItalicMT", "TimesNewRoman", false, true, false},
      {"ArialMT", "Arial", false, false, false},
      {"Helvetica,Bold", "Helvetica", true, false, false},
      {"Segoe UI Black", "Segoe UI Black", true, false, false},
      {"abcdef+Foo", "abcdef+Foo", false, false, false},
      {"ABCDEF+", "ABCDEF+", false, false, false},
      {"ABCDEF+X", "X", false, false, true},
      {"Foo-HeavyOblique", "Foo", true, true, false},
      {"FooPSMTMT", "Foo", false, false, false},
      {"FooMTPS", "FooMT", false, false, false},  // MT is stripped before PS only
      {"ABCDEF+Foo-BOLDITALIC", "Foo", true, true, true},
      {"ABCDEFG+Foo", "ABCDEFG+Foo", false, false, false},
      {"", "", false, false, false},
      // Full lower-casing: the capital I with dot above becomes "i" and a combining dot.
      {"FOOBOLD\xC4\xB0TALIC", "FOOBOLD\xC4\xB0TALIC", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(font_family(c.name), c.family);
    const FontStyle style = font_style(c.name);
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.italic, c.italic);
    EXPECT_EQ(has_subset_tag(c.name), c.tagged);
  }
}

}  // namespace
}  // namespace kavro::pdf
