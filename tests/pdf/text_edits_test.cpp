// Retyped text lines, run in-process and checked with poppler's tools: the
// text lands, a font that cannot show it gets an embedded substitute, long
// lines are squeezed then shrunk, and bad edits are refused.
#include "pdf/save/text_edits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "engine_harness.h"
#include "fonts/font_dirs.h"
#include "pdf/engine_library.h"
#include "pdf/save/text_fit.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::PageSpec;
using test::text_at;

class TextEditsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
    fonts::set_font_dirs({test::pdfium_dir() + "/../fonts"});
  }

  std::string file(const std::string& content) {
    const std::string path = dir_ + "/in" + std::to_string(serial_++) + ".pdf";
    test::write_file(path, test::simple_pdf({PageSpec{612, 792, 0, content, ""}}));
    return path;
  }

  std::string edited(const std::string& content, const std::vector<ipc::TextEdit>& edits) {
    const std::string out = dir_ + "/out" + std::to_string(serial_++) + ".pdf";
    auto done = apply_text_edits(file(content), out, edits);
    EXPECT_TRUE(done.has_value()) << ipc::error_wire_text(done.error());
    return out;
  }

  std::string dir_ = test::make_temp_dir();
  int serial_ = 0;
};

struct WordBox {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The boxes of the words pdftotext finds on the page.
std::vector<WordBox> word_boxes(const std::string& pdf) {
  const std::string html = test::command_output("pdftotext -bbox '" + pdf + "' -");
  const std::regex word(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re");
  std::vector<WordBox> boxes;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
    boxes.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])});
  }
  return boxes;
}

TEST_F(TextEditsTest, SubstituteFontFiles) {
  struct Case {
    const char* base_font;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"ABCDEF+Calibri-Bold", "Total", "Carlito-Bold.ttf"},
      {"TimesNewRomanPS-ItalicMT", "Total", "DejaVuSerif-Italic.ttf"},
      {"Courier", "Total", "DejaVuSansMono.ttf"},
      {"Arial", "Total", "DejaVuSans.ttf"},
      // Carlito holds Cyrillic, and every Cyrillic letter lies below U+0530.
      {"Calibri", "Итого", "Carlito-Regular.ttf"},
      {"Calibri", "合計", "DejaVuSans.ttf"},
      {"Cambria BoldItalic", "Total", "Caladea-BoldItalic.ttf"},
      {"Poppins_SemiBold", "Total €", "Poppins-Bold.ttf"},
      {"LiberationSans-BoldOblique", "Total", "DejaVuSans-BoldOblique.ttf"},
      {"Georgia-Bold", "Total", "DejaVuSerif-Bold.ttf"},
      {"", "Total", "DejaVuSans.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_font);
    EXPECT_EQ(substitute_font_file(c.base_font, c.text), c.want);
  }
}

TEST_F(TextEditsTest, FontFilesStayInTheirDirectories) {
  EXPECT_TRUE(load_font_by_name("DejaVuSans.ttf").has_value());
  for (const char* name : {"../fonts/DejaVuSans.ttf", "/etc/passwd", "a\\b.ttf", "..", "Missing.ttf"}) {
    EXPECT_FALSE(load_font_by_name(name).has_value()) << name;
  }
}

TEST_F(TextEditsTest, RetypedLinesKeepOrSubstituteTheirFont) {
  struct Case {
    const char* name;
    std::string new_text;
    bool substitute;
  };
  const Case cases[] = {
      {"letters of the old text", "World Hello", false},
      {"ASCII in a standard font", "Jumpy quartz", false},
      {"Cyrillic needs a font that holds it", "Привет мир", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out =
        edited(text_at(72, 700, 12, "Hello World") + text_at(72, 600, 12, "Second line"), {{0, {0}, c.new_text}});
    const std::string text = test::command_output("pdftotext '" + out + "' -");
    EXPECT_NE(text.find(c.new_text), std::string::npos) << text;
    EXPECT_EQ(text.find("Hello World"), std::string::npos) << text;
    EXPECT_NE(text.find("Second line"), std::string::npos) << text;
    const std::string fonts = test::command_output("pdffonts '" + out + "'");
    const bool embedded_dejavu = std::regex_search(fonts, std::regex(R"re(DejaVuSans\s+CID TrueType\s+\S+\s+yes)re"));
    EXPECT_EQ(embedded_dejavu, c.substitute) << fonts;
  }
}

TEST_F(TextEditsTest, OtherObjectsOfTheLineAreBlanked) {
  const std::string out =
      edited(text_at(72, 700, 12, "Total:") + text_at(120, 700, 12, "42 EUR"), {{0, {0, 1}, "Total: 40 EUR"}});
  const std::string text = test::command_output("pdftotext '" + out + "' -");
  EXPECT_NE(text.find("Total: 40 EUR"), std::string::npos) << text;
  EXPECT_EQ(text.find("42"), std::string::npos) << text;
}

TEST_F(TextEditsTest, LongLinesAreSqueezedThenShrunk) {
  // Helvetica's x is 0.5 em: at 12 points, 6 points a letter. The room is
  // from x 72 to 18 points before the right edge: 522 points.
  struct Case {
    std::size_t letters;
    float want_height_ratio;
  };
  for (const Case c : {Case{80, 1.0f}, Case{97, 1.0f}, Case{174, 0.5f / 0.85f}}) {
    SCOPED_TRACE(c.letters);
    const std::string original = edited(text_at(72, 700, 12, "x"), {});
    const auto before = word_boxes(original);
    const std::string out = edited(text_at(72, 700, 12, "x"), {{0, {0}, std::string(c.letters, 'x')}});
    const auto boxes = word_boxes(out);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(before.size(), 1u);
    const float natural = 6.0f * static_cast<float>(c.letters);
    EXPECT_NEAR(boxes[0].x_min, 72, 0.5);
    EXPECT_NEAR(boxes[0].x_max - boxes[0].x_min, std::min(natural, 522.0f), 1.5f);
    const float height = boxes[0].y_max - boxes[0].y_min, old_height = before[0].y_max - before[0].y_min;
    EXPECT_NEAR(height / old_height, c.want_height_ratio, 0.02);
  }
}

TEST_F(TextEditsTest, TurnedLinesKeepTheirDirectionAndRoom) {
  // Lines that run up the page (their matrix or the graphics state turns
  // them), retyped with letters their font lacks, and a line across a page
  // shown turned, which may only grow to the page's edge along its own
  // direction: from x 72 to 18 points before 612, 522 points.
  struct Case {
    const char* name;
    PageSpec page;
    std::string text;
    bool upward;       // the new line runs up the page, as the old one did
    float max_length;  // along its direction, in points
  };
  const Case cases[] = {
      {"matrix 0 1 -1 0", PageSpec{612, 792, 0, "BT /F1 12 Tf 0 1 -1 0 300 200 Tm (Hello World) Tj ET\n", ""},
       "Привет мир", true, 200},
      {"turned by the graphics state",
       PageSpec{612, 792, 0, "q 0 1 -1 0 300 200 cm BT /F1 12 Tf 0 0 Td (Hello World) Tj ET Q\n", ""}, "Привет мир",
       true, 200},
      {"long line on a page turned 90", PageSpec{612, 792, 90, text_at(72, 300, 12, "x"), ""}, std::string(100, 'x'),
       false, 523},
      {"long vertical line", PageSpec{612, 792, 0, "BT /F1 12 Tf 0 1 -1 0 300 72 Tm (x) Tj ET\n", ""},
       std::string(130, 'x'), true, 703},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_ + "/turned" + std::to_string(serial_++) + ".pdf";
    test::write_file(in, test::simple_pdf({c.page}));
    const std::string out = dir_ + "/turned" + std::to_string(serial_++) + ".pdf";
    auto done = apply_text_edits(in, out, {{0, {0}, c.text}});
    ASSERT_TRUE(done.has_value()) << ipc::error_wire_text(done.error());
    // pdftotext measures on the page as shown: a line running up an upright
    // page, or across a page turned 90, is taller than wide there.
    const auto boxes = word_boxes(out);
    ASSERT_FALSE(boxes.empty());
    float x_min = 1e9f, y_min = 1e9f, x_max = 0, y_max = 0;
    for (const auto& b : boxes) {
      x_min = std::min(x_min, b.x_min), y_min = std::min(y_min, b.y_min);
      x_max = std::max(x_max, b.x_max), y_max = std::max(y_max, b.y_max);
    }
    const float along = y_max - y_min, across = x_max - x_min;
    EXPECT_GT(along, 2 * across);
    EXPECT_GT(across, 5.0f);  // not drawn at size 0
    EXPECT_LE(along, c.max_length);
    // Read as the save's check reads it: white space aside.
    const auto squeezed = [](std::string text) {
      std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\f'; });
      return text;
    };
    const std::string text = test::command_output("pdftotext -raw '" + out + "' -");
    EXPECT_NE(squeezed(text).find(squeezed(c.text)), std::string::npos) << text;
  }
}

TEST_F(TextEditsTest, Refusals) {
  const std::string content = text_at(72, 700, 12, "Text") + "0 0 1 rg 10 10 50 50 re f\n";
  struct Case {
    const char* name;
    std::vector<ipc::TextEdit> edits;
    ErrorCode code;
  };
  const Case cases[] = {
      {"2001 edits", std::vector<ipc::TextEdit>(2001, ipc::TextEdit{0, {0}, "a"}), ErrorCode::too_large},
      {"100,001 ids", {{0, std::vector<std::uint32_t>(100'001, 0), "a"}}, ErrorCode::too_large},
      {"no such object", {{0, {7}, "a"}}, ErrorCode::corrupted},
      {"not a text object", {{0, {1}, "a"}}, ErrorCode::corrupted},
      {"no such page", {{4, {0}, "a"}}, ErrorCode::corrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_ + "/refused" + std::to_string(serial_++) + ".pdf";
    auto result = apply_text_edits(file(content), out, c.edits);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_NE(::access(out.c_str(), F_OK), 0);
  }
}

TEST_F(TextEditsTest, EditWithoutIdsChangesNothing) {
  const std::string out = edited(text_at(72, 700, 12, "Stays"), {{0, {}, "Other"}});
  EXPECT_NE(test::command_output("pdftotext '" + out + "' -").find("Stays"), std::string::npos);
}

}  // namespace
}  // namespace kavro::pdf
