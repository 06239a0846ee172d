// Free-text layout: cleaning, sizes, turns, the standard-font path and the
// registry path with its subsets.
#include "pdf/annot/free_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "engine_harness.h"
#include "fonts/registry.h"
#include "fonts/winansi.h"

namespace kavro::pdf {
namespace {

std::string fonts_dir() { return test::stage_dir() + "/share/pdf-kavro/fonts"; }

fonts::FontRegistry& provided() {
  static fonts::FontRegistry registry({fonts_dir()}, {});
  return registry;
}

ipc::ann::Tx text_item(std::string text) {
  ipc::ann::Tx tx;
  tx.x = 10;
  tx.y = 20;
  tx.text = std::move(text);
  tx.size = 10;
  return tx;
}

TEST(FreeText, StandardFontLines) {
  auto tx = text_item("Ab\ncd");
  const auto drawn = lay_out_free_text(tx, 0, 500, provided());
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->standard_font, "Helvetica");
  EXPECT_TRUE(drawn->registry_fonts.fonts.empty());
  // Two lines at 10 pt: H = 29; the first baseline 11 below the top, the
  // next 12.5 lower. Width: "Ab" 667 + 556 = 12.23 + 8.
  const float w = 8 + fonts::text_width("Ab", fonts::kFamilyHelvetica, false, false, 10);
  EXPECT_EQ(drawn->content,
            "q 1 -0 0 1 10 491 cm BT /F1 10 Tf 0.07 0.07 0.07 rg 12.5 TL 2 -11 Td (Ab) Tj T* (cd) Tj ET Q");
  EXPECT_EQ(drawn->rect, (BoxF{10, 462, 10 + w, 491}));
  EXPECT_EQ(drawn->appearance_string, "/Helv 10 Tf 0.07 0.07 0.07 rg");
  EXPECT_EQ(drawn->text, "Ab\ncd");
}

TEST(FreeText, CleaningSizesFontsAndTurns) {
  struct Case {
    std::string text, font;
    float size;
    bool bold, italic;
    int rotate;
    std::string standard;  // empty: a registry font
    std::string matrix;
    std::string kept;
    float used_size;
  };
  const Case cases[] = {
      {"a\tb", "", 3, false, false, 0, "Helvetica", "1 -0 0 1", "ab", 12},
      {"a\rb", "helv", 200, false, false, 45, "Helvetica", "1 -0 0 1", "ab", 12},
      {"x", "helv", 4, false, false, 90, "Helvetica", "0 -1 1 0", "x", 4},
      {"x", "cour", 144, true, false, -90, "Courier-Bold", "0 1 -1 0", "x", 144},
      {"x", "cour", std::numeric_limits<float>::quiet_NaN(), false, true, 180, "Courier-Oblique", "-1 -0 0 -1", "x",
       12},
      {"Été à Noël", "times", 12, true, true, 0, "Times-BoldItalic", "1 -0 0 1", "Été à Noël", 12},
      {"Ωμέγα", "times", 12, true, true, 0, "", "1 -0 0 1", "Ωμέγα", 12},
      {"abc", "dejavuserif", 12, false, false, 0, "", "1 -0 0 1", "abc", 12},
      {"abc", std::string(101, 'z'), 12, false, false, 0, "Helvetica", "1 -0 0 1", "abc", 12},
  };
  for (const auto& c : cases) {
    auto tx = text_item(c.text);
    tx.font = c.font;
    tx.size = c.size;
    tx.bold = c.bold;
    tx.italic = c.italic;
    tx.rotate = c.rotate;
    const auto drawn = lay_out_free_text(tx, 0, 500, provided());
    ASSERT_TRUE(drawn) << c.text;
    EXPECT_EQ(drawn->standard_font, c.standard) << c.text << " " << c.font;
    EXPECT_EQ(drawn->registry_fonts.fonts.empty(), !c.standard.empty()) << c.text;
    EXPECT_EQ(drawn->content.substr(0, 2 + c.matrix.size()), "q " + c.matrix) << c.rotate;
    EXPECT_EQ(drawn->text, c.kept);
    EXPECT_EQ(drawn->appearance_string.substr(0, 7 + number_text(c.used_size).size()),
              "/Helv " + number_text(c.used_size) + " ");
  }

  for (const char* dropped : {"  \n ", "", "\x01\x02", "\t\r"}) {
    EXPECT_FALSE(lay_out_free_text(text_item(dropped), 0, 500, provided())) << dropped;
  }
  auto nan = text_item("x");
  nan.y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(lay_out_free_text(nan, 0, 500, provided()));
  EXPECT_EQ(lay_out_free_text(text_item(std::string(1200, 'a')), 0, 500, provided())->text.size(), 1000U);
}

TEST(FreeText, QuarterTurnsTurnTheRect) {
  auto tx = text_item("Hello");
  const auto flat = lay_out_free_text(tx, 0, 500, provided());
  const float w = flat->rect[2] - flat->rect[0];
  const float h = flat->rect[3] - flat->rect[1];
  const float x = 10, t = 491;
  struct Case {
    int rotate;
    BoxF rect;
  };
  const Case cases[] = {
      {90, {x - h, t - w, x, t}},  {450, {x - h, t - w, x, t}}, {180, {x - w, t, x, t + h}},
      {-90, {x, t, x + h, t + w}}, {45, {x, t - h, x + w, t}},
  };
  for (const auto& c : cases) {
    tx.rotate = c.rotate;
    const BoxF rect = lay_out_free_text(tx, 0, 500, provided())->rect;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], c.rect[i], 1e-3) << c.rotate << " " << i;
  }
}

TEST(FreeText, BackgroundPlate) {
  auto tx = text_item("x");
  tx.bg = "nope";
  const auto drawn = lay_out_free_text(tx, 0, 500, provided());
  const float w = drawn->rect[2] - drawn->rect[0];
  EXPECT_NE(drawn->content.find("cm 1 1 1 rg 0 -16.5 " + number_text(w) + " 16.5 re f BT"), std::string::npos)
      << drawn->content;
}

TEST(FreeText, RegistryGlyphsUseTheSubsetCodes) {
  auto tx = text_item("Ωμ\nאב");
  tx.color = "#ff0000";
  const auto drawn = lay_out_free_text(tx, 0, 500, provided());
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->registry_fonts.fonts.size(), 1U);
  const auto& font = drawn->registry_fonts.fonts[0];
  EXPECT_EQ(provided().family_key(font.index), "dejavusans");
  const std::string resource = "/" + font.resource_name + " 10 Tf 1 0 0 rg 0 Tr 1 0 0 1 2 -11 Tm <";
  EXPECT_EQ(drawn->content.find("q 1 -0 0 1 10 491 cm BT " + resource), 0U) << drawn->content;
  // Four glyphs over two lines, each positioned and shown once, in their own
  // runs; the second line's baseline 12.5 lower.
  std::size_t shown = 0;
  for (std::size_t at = drawn->content.find("> Tj "); at != std::string::npos;
       at = drawn->content.find("> Tj ", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 4U);
  EXPECT_NE(drawn->content.find(" -23.5 Tm <"), std::string::npos);
  EXPECT_EQ(drawn->content.substr(drawn->content.size() - 9), "> Tj ET Q");
  // Glyph codes come from the prepared subset (glyph 0 first, then first use).
  EXPECT_EQ(font.codes.size(), 5U);
}

TEST(FreeText, SynthesisedBoldAndSlantWhereTheFaceHasNone) {
  // A registry holding only the regular DejaVu Sans face.
  const std::string dir = test::make_temp_dir();
  ASSERT_EQ(::symlink((fonts_dir() + "/DejaVuSans.ttf").c_str(), (dir + "/DejaVuSans.ttf").c_str()), 0);
  fonts::FontRegistry only_regular({dir}, {});
  auto tx = text_item("Ω");
  tx.bold = true;
  tx.italic = true;
  tx.size = 20;
  tx.font = "dejavusans";
  const auto drawn = lay_out_free_text(tx, 0, 500, only_regular);
  ASSERT_TRUE(drawn);
  EXPECT_NE(drawn->content.find("0.07 0.07 0.07 rg 0.07 0.07 0.07 RG 2 Tr 0.6 w 1 0 0.21 1 2 -21 Tm <"),
            std::string::npos)
      << drawn->content;

  // The provided bold italic face needs neither.
  const auto real = lay_out_free_text(tx, 0, 500, provided());
  EXPECT_NE(real->content.find("rg 0 Tr 1 0 0 1 2 -21 Tm <"), std::string::npos) << real->content;
}

TEST(FreeText, TheDefaultFaceSetsTheScriptsItCovers) {
  // DejaVu Sans provided, and a fallback file that also covers Greek and
  // Cyrillic (DejaVu Serif): the default face sets every letter it has; the
  // fallback only what it lacks (the ideograph, from no face here).
  const std::string dir = test::make_temp_dir();
  ASSERT_EQ(::symlink((fonts_dir() + "/DejaVuSans.ttf").c_str(), (dir + "/DejaVuSans.ttf").c_str()), 0);
  fonts::FontRegistry registry({dir}, {fonts_dir() + "/DejaVuSerif.ttf"});
  for (const char* font : {"", "helv"}) {
    SCOPED_TRACE(font);
    auto tx = text_item("Καλημέρα κόσμε\nСъешь же ещё\nΩmega œuvre 中");
    tx.font = font;
    const auto drawn = lay_out_free_text(tx, 0, 500, registry);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->registry_fonts.fonts.size(), 1U);
    EXPECT_EQ(drawn->registry_fonts.fonts[0].base_font, "ADGJMP+DejaVuSans");
  }
}

}  // namespace
}  // namespace kavro::pdf
