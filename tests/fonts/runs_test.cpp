#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "font_fixtures.h"
#include "fonts/registry.h"

namespace kavro::fonts {
namespace {

// The provided faces only (no fallback files), so coverage is the same on
// every machine. Index 0 DejaVuSans, 1 its bold, 12 Carlito, 16 Caladea,
// 20 Poppins (Latin and Devanagari, no combining acute).
FontRegistry& provided() {
  static FontRegistry registry({test::staged_fonts_dir()}, {});
  return registry;
}

constexpr std::size_t kDejaVu = 0, kDejaVuBold = 1, kCarlito = 12, kCaladea = 16, kPoppins = 20;

TEST(FontRuns, SplitsByCoverage) {
  struct Case {
    const char* text;
    std::optional<std::size_t> requested;
    bool bold;
    std::vector<FontRun> runs;
  };
  const Case cases[] = {
      {"", kCaladea, false, {}},
      {"Café שלום עולם x", kCaladea, false, {{kCaladea, "Café "}, {kDejaVu, "שלום עולם "}, {kCaladea, "x"}}},
      {" a", kPoppins, false, {{kPoppins, " a"}}},
      {"e\u0301", kCaladea, false, {{kCaladea, "e\u0301"}}},
      {"e\u0301", kPoppins, false, {{kPoppins, "e"}, {kDejaVu, "\u0301"}}},
      {"\u4E2D\u6587 \u4E2Dx", kDejaVu, false, {{std::nullopt, "\u4E2D\u6587 \u4E2D"}, {kDejaVu, "x"}}},
      {"\u4E2D\u0301", std::nullopt, false, {{std::nullopt, "\u4E2D\u0301"}}},
      {"a", std::nullopt, true, {{kDejaVuBold, "a"}}},
      {"a\u0915", kCaladea, false, {{kCaladea, "a"}, {kPoppins, "\u0915"}}},
      {"\u0915\u093F", std::nullopt, false, {{kPoppins, "\u0915\u093F"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provided().split_font_runs(c.text, c.requested, c.bold, false), c.runs) << c.text;
  }
  EXPECT_EQ(provided().split_font_runs("b", std::nullopt, false, true), (std::vector<FontRun>{{2, "b"}}));
  // A style without a face of its own falls back to the upright face of the
  // same weight, then to any face.
  const std::string dir = test::make_temp_dir();
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    std::filesystem::create_symlink(test::staged_fonts_dir() + "/" + name, dir + "/" + name);
  }
  FontRegistry two({dir}, {});
  EXPECT_EQ(two.split_font_runs("b", std::nullopt, true, true), (std::vector<FontRun>{{1, "b"}}));
  EXPECT_EQ(two.split_font_runs("b", std::nullopt, false, true), (std::vector<FontRun>{{0, "b"}}));
  std::filesystem::remove_all(dir);
}

TEST(FontRuns, ShapesRunsIntoGlyphs) {
  // Hebrew: visual order, the first glyph belongs to the last letter.
  const auto hebrew = provided().shape_run(kDejaVu, "שלום");
  ASSERT_EQ(hebrew.size(), 4u);
  EXPECT_EQ(hebrew.front().text, "ם");
  EXPECT_EQ(hebrew.back().text, "ש");

  const auto digits = provided().shape_run(kDejaVu, "123");
  ASSERT_EQ(digits.size(), 3u);
  EXPECT_EQ(digits.front().text, "1");

  // A ligature: one glyph carries the whole cluster.
  const auto office = provided().shape_run(kCarlito, "office");
  ASSERT_EQ(office.size(), 4u);
  EXPECT_EQ(office[1].text, "ffi");
  EXPECT_NE(office[1].glyph_id, 0);

  // Kerning moves advances but not the widths from the metrics.
  const auto av = provided().shape_run(kDejaVu, "AV");
  ASSERT_EQ(av.size(), 2u);
  EXPECT_FLOAT_EQ(av[0].width, 1401.0f * 1000.0f / 2048.0f);
  EXPECT_LT(av[0].x_advance, av[0].width);

  EXPECT_EQ(provided().shape_run(kDejaVu, "AV"), av);  // cached copy
  EXPECT_TRUE(provided().shape_run(kDejaVu, "").empty());

  // A run cut from right-to-left text is shaped that way: its bracket faces
  // the other way, and its characters come last first. The direction is
  // part of what is cached.
  const auto opening = provided().shape_run(kCarlito, "(");
  const auto closing = provided().shape_run(kCarlito, ")");
  const auto turned = provided().shape_run(kCarlito, "(", true);
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_EQ(turned[0].text, "(");
  EXPECT_EQ(turned[0].glyph_id, closing[0].glyph_id);
  EXPECT_EQ(provided().shape_run(kCarlito, "(")[0].glyph_id, opening[0].glyph_id);
  EXPECT_EQ(provided().shape_run(kCarlito, ": 5", true).front().text, "5");
  EXPECT_TRUE(shapes_right_to_left("(שלום"));
  EXPECT_FALSE(shapes_right_to_left("(x שלום"));
}

// A letter carrying more marks than the shaper takes in one piece: every
// mark still gets its glyph, every character lands on exactly one glyph, in
// order, and a short cluster shapes as it did in one piece. Hebrew with a
// long run of points keeps its visual order across the pieces.
TEST(FontRuns, LongRunsOfMarksAreShapedInPieces) {
  const auto joined = [](const std::vector<ShapedGlyph>& glyphs) {
    std::string text;
    for (const ShapedGlyph& g : glyphs) text += g.text;
    return text;
  };
  std::string marks;
  for (int i = 0; i < 100; ++i) marks += "\u0301";
  const auto latin = provided().shape_run(kDejaVu, "b" + marks + "c");
  EXPECT_EQ(latin.size(), 102u);
  EXPECT_EQ(joined(latin), "b" + marks + "c");
  EXPECT_EQ(latin.back().text, "c");
  const auto short_cluster = provided().shape_run(kDejaVu, "b\u0301\u0301c");
  EXPECT_EQ(short_cluster.size(), 4u);
  EXPECT_EQ(short_cluster[0].text, "b\u0301\u0301");

  std::string points;
  for (int i = 0; i < 70; ++i) points += "\u05B4";
  const auto hebrew = provided().shape_run(kDejaVu, "\u05E9" + points + "\u05DD");
  EXPECT_EQ(hebrew.size(), 72u);
  EXPECT_EQ(hebrew.front().text, "\u05DD");  // the last letter, drawn first
}

TEST(FontRuns, UnusableFontsHaveNoGlyphs) {
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/DejaVuSans.ttf", "damaged");
  FontRegistry registry({dir}, {test::staged_fonts_dir() + "/DejaVuSans.ttf"});
  EXPECT_FALSE(registry.has_glyph(0, 'a'));
  EXPECT_TRUE(registry.shape_run(0, "abc").empty());
  EXPECT_TRUE(registry.shape_run(0, "abc").empty());
  // As the requested font it still takes white space.
  EXPECT_EQ(registry.split_font_runs(" a", 0, false, false), (std::vector<FontRun>{{0, " "}, {1, "a"}}));
  std::filesystem::remove_all(dir);
}

TEST(FontRuns, ThreadsShareOneRegistry) {
  // Faces, caches and the shaper used from several threads at once give the
  // answers of one thread alone.
  FontRegistry shared({test::staged_fonts_dir()}, {});
  const std::string text = "Café office Ωμέγα שלום \u0915\u093F";
  const auto expected = provided().split_font_runs(text, kCarlito, false, false);
  std::vector<std::vector<FontRun>> runs(8);
  std::vector<std::vector<ShapedGlyph>> shaped(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      runs[t] = shared.split_font_runs(text, kCarlito, false, false);
      for (const auto& r : runs[t]) {
        for (auto& g : shared.shape_run(*r.font, r.text)) shaped[t].push_back(std::move(g));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < 8; ++t) {
    EXPECT_EQ(runs[t], expected);
    EXPECT_EQ(shaped[t], shaped[0]);
  }
  EXPECT_FALSE(shaped[0].empty());
}

}  // namespace
}  // namespace kavro::fonts
