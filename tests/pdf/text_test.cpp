// Page text and characters in-process: every line of the visible page on
// plain, turned and shifted pages (checked against pdftotext), the strict
// decoding, the byte cap, and the characters' boxes on the displayed page.
#include "pdf/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine_harness.h"
#include "pdf/accents.h"
#include "pdf/blocks.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::PageSpec;

// Three lines spread from the top to the bottom of a US Letter page.
std::string three_lines(float dx = 0, float dy = 0) {
  return test::text_at(72 + dx, 720 + dy, 12, "Alpha line near the top") +
         test::text_at(72 + dx, 400 + dy, 12, "Bravo line in the middle") +
         test::text_at(72 + dx, 80 + dy, 12, "Charlie line near the bottom");
}

class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  // Writes the PDF and remembers its path for the independent tools.
  PdfiumDocument open(const std::string& pdf) {
    static const std::string dir = test::make_temp_dir();
    static int serial = 0;
    path_ = dir + "/text" + std::to_string(serial++) + ".pdf";
    test::write_file(path_, pdf);
    auto doc = open_with_pdfium(path_, std::nullopt);
    if (!doc) throw std::runtime_error("open failed: " + ipc::error_wire_text(doc.error()));
    return std::move(*doc);
  }

  std::string pdftotext() const {
    const std::string out = path_ + ".txt";
    const std::string command = "pdftotext -q -enc UTF-8 '" + path_ + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) return "<pdftotext failed>";
    return test::read_file(out);
  }

  std::string text_of(const std::string& pdf) {
    auto doc = open(pdf);
    auto text = page_text(doc, 0);
    if (!text) return "<error " + ipc::error_wire_text(text.error()) + ">";
    return *text;
  }

  std::string path_;
};

TEST_F(TextTest, WholeVisiblePageMatchesPdftotext) {
  struct Case {
    const char* name;
    std::string pdf;
  };
  const Case cases[] = {
      {"upright", test::simple_pdf({PageSpec{612, 792, 0, three_lines(), ""}})},
      {"portrait turned 90", test::simple_pdf({PageSpec{612, 792, 90, three_lines(), ""}})},
      {"portrait turned 270", test::simple_pdf({PageSpec{612, 792, 270, three_lines(), ""}})},
      {"turned 180", test::simple_pdf({PageSpec{612, 792, 180, three_lines(), ""}})},
      {"visible box starting at (100, 100)",
       test::simple_pdf({PageSpec{812, 992, 0, three_lines(100, 100), "/CropBox [100 100 712 892]"}})},
      {"shifted media box, turned 90",
       test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [100 100 712 892] /Rotate 90 "
                        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                        "<< /Length " + std::to_string(three_lines(100, 100).size()) + " >>\nstream\n" +
                            three_lines(100, 100) + "\nendstream"})},
      // Boxes kept on the Pages node, not on the page.
      {"media box on the page tree", test::inherited_box_pdf("/MediaBox [0 0 612 792]", "", three_lines())},
      {"shifted media box on the page tree, page turned 90",
       test::inherited_box_pdf("/MediaBox [100 100 712 892]", "/Rotate 90", three_lines(100, 100))},
      {"crop box on the page tree, page turned 270",
       test::inherited_box_pdf("/MediaBox [0 0 812 992] /CropBox [100 100 712 892]", "/Rotate 270",
                               three_lines(100, 100))},
  };
  const auto expected =
      test::sorted_words("Alpha line near the top Bravo line in the middle Charlie line near the bottom");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = text_of(c.pdf);
    EXPECT_EQ(test::sorted_words(text), expected) << text;
    EXPECT_EQ(test::sorted_words(pdftotext()), expected);
  }
}

TEST_F(TextTest, UprightTextKeepsLineBreaks) {
  const std::string text = text_of(test::simple_pdf({PageSpec{612, 792, 0, three_lines(), ""}}));
  EXPECT_EQ(text, "Alpha line near the top\r\nBravo line in the middle\r\nCharlie line near the bottom");
}

TEST_F(TextTest, TextOutsideTheVisibleBoxIsLeftOut) {
  const std::string content = test::text_at(172, 500, 12, "Inside") + test::text_at(20, 20, 12, "Outside");
  const std::string text = text_of(test::simple_pdf({PageSpec{812, 992, 0, content, "/CropBox [100 100 712 892]"}}));
  EXPECT_EQ(text, "Inside");
}

TEST_F(TextTest, SurrogatesPairUpAndAnUnpairedOneReadsAsAReplacement) {
  struct Case {
    const char* name;
    std::string bfchar;
    std::string shown;
    std::string want;
  };
  const Case cases[] = {
      {"characters beyond the BMP stay whole", "2 beginbfchar <41> <D835DC00> <42> <0042> endbfchar", "ABAB",
       "\xF0\x9D\x90\x80"
       "B\xF0\x9D\x90\x80"
       "B"},
      {"a lone high surrogate", "2 beginbfchar <41> <D800> <42> <0042> endbfchar", "BAB",
       "B\xEF\xBF\xBD"
       "B"},
      {"a lone low surrogate", "2 beginbfchar <41> <DC00> <42> <0042> endbfchar", "BAB",
       "B\xEF\xBF\xBD"
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(test::mapped_font_pdf("BT /F3 12 Tf 72 700 Td (" + c.shown + ") Tj ET", c.bfchar)), c.want);
  }
}

TEST_F(TextTest, EmptyPageAndMissingPage) {
  auto doc = open(test::simple_pdf({PageSpec{612, 792, 0, "0 0 0 rg 10 10 50 50 re f", ""}}));
  auto text = page_text(doc, 0);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "");
  auto chars = read_page_chars(doc, 0, 50'000);
  ASSERT_TRUE(chars.has_value());
  EXPECT_TRUE(chars->empty());

  auto beyond = page_text(doc, 1);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().code, ErrorCode::internal);
  auto beyond_chars = read_page_chars(doc, 1, 50'000);
  ASSERT_FALSE(beyond_chars.has_value());
  EXPECT_EQ(beyond_chars.error().code, ErrorCode::corrupted);
}

TEST_F(TextTest, LongTextIsCutOnACharacterBoundary) {
  // "a" then 50 lines of 20,000 two-byte characters, lines joined by CR LF:
  // 2,000,099 bytes, in which byte 2,000,000 (from 0) is the second byte of
  // a character.
  std::string content = "BT /F1 1 Tf 2 TL 10 14000 Td (a";
  for (int line = 0; line < 50; ++line) {
    content += std::string(20'000, '\xE9') + ") Tj T* (";
  }
  content += ") Tj ET";
  const std::string text = text_of(test::simple_pdf({PageSpec{14400, 14400, 0, content, ""}}));
  EXPECT_EQ(text.size(), 1'999'999u);
  EXPECT_EQ(text.substr(0, 3), "a\xC3\xA9");
  EXPECT_EQ(text.substr(40'001, 4), "\r\n\xC3\xA9");
  EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xA9");
}

std::string joined(const std::vector<ipc::Ch>& chars) {
  std::string out;
  for (const auto& ch : chars) out += ch.c;
  return out;
}

TEST_F(TextTest, CharBoxesFollowTheDisplayedPage) {
  const std::string glyph = test::text_at(72, 700, 12, "H");
  auto upright = open(test::simple_pdf({PageSpec{612, 792, 0, glyph, ""}}));
  auto base = read_page_chars(upright, 0, 50'000);
  ASSERT_TRUE(base.has_value());
  ASSERT_EQ(base->size(), 1u);
  const ipc::Ch h = base->front();
  EXPECT_EQ(h.c, "H");
  EXPECT_NEAR(h.x, 72, 1);
  EXPECT_LE(h.y, 92);  // the baseline lies inside the box
  EXPECT_GE(h.y + h.h, 92);
  EXPECT_GT(h.w, 5);

  // The loose box in page space, recovered from the upright answer.
  const float left = h.x, right = h.x + h.w, top = 792 - h.y, bottom = top - h.h;
  struct Case {
    int rotate;
    float x, y, w, h;
  };
  const Case cases[] = {
      {90, bottom, left, h.h, h.w},
      {180, 612 - right, bottom, h.w, h.h},
      {270, 792 - top, 612 - right, h.h, h.w},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    auto doc = open(test::simple_pdf({PageSpec{612, 792, c.rotate, glyph, ""}}));
    auto chars = read_page_chars(doc, 0, 50'000);
    ASSERT_TRUE(chars.has_value());
    ASSERT_EQ(chars->size(), 1u);
    EXPECT_NEAR(chars->front().x, c.x, 0.01);
    EXPECT_NEAR(chars->front().y, c.y, 0.01);
    EXPECT_NEAR(chars->front().w, c.w, 0.01);
    EXPECT_NEAR(chars->front().h, c.h, 0.01);
  }

  // A visible box starting at (100, 100) shifts the character back.
  auto shifted =
      open(test::simple_pdf({PageSpec{812, 992, 0, test::text_at(172, 800, 12, "H"), "/CropBox [100 100 712 892]"}}));
  auto chars = read_page_chars(shifted, 0, 50'000);
  ASSERT_TRUE(chars.has_value());
  ASSERT_EQ(chars->size(), 1u);
  EXPECT_NEAR(chars->front().x, h.x, 0.01);
  EXPECT_NEAR(chars->front().y, h.y, 0.01);
}

TEST_F(TextTest, CharsLeaveOutControlsAndBrokenCodes) {
  // Generated line breaks between the two lines, a tab and a C1 control are
  // dropped; spaces stay, and a lone surrogate reads as U+FFFD.
  const std::string content = "BT /F3 12 Tf 72 700 Td (EA B CD) Tj 0 -20 Td (E) Tj ET";
  auto doc =
      open(test::mapped_font_pdf(content,
                                 "5 beginbfchar <41> <0009> <42> <0085> <43> <D800> <44> <0044> <45> <0045> endbfchar\n"
                                 "1 beginbfchar <20> <0020> endbfchar"));
  auto chars = read_page_chars(doc, 0, 50'000);
  ASSERT_TRUE(chars.has_value());
  EXPECT_EQ(joined(*chars),
            "E  \xEF\xBF\xBD"
            "DE");
  for (const auto& ch : *chars) EXPECT_GE(ch.w, 0);
}

TEST_F(TextTest, CharsStopAtTheCap) {
  auto doc = open(test::simple_pdf({PageSpec{612, 792, 0, test::text_at(72, 700, 12, "ABCDEFGH"), ""}}));
  struct Case {
    std::uint64_t cap;
    std::string want;
  };
  const Case cases[] = {{0, "A"}, {1, "A"}, {3, "ABC"}, {8, "ABCDEFGH"}, {50'000, "ABCDEFGH"}};
  for (const auto& c : cases) {
    auto chars = read_page_chars(doc, 0, c.cap);
    ASSERT_TRUE(chars.has_value());
    EXPECT_EQ(joined(*chars), c.want) << c.cap;
  }
}

// Helvetica in WinAnsi: the acute accent (\264) and the cedilla (\270) are
// 333 units wide, "e" 556, "c" 500, "E" 667.
TEST_F(TextTest, AccentsDrawnApartReadAsTheirLetters) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"an acute moved back over the next letter", "BT /F1 12 Tf 72 700 Td [(port) -111.5 (\264) 444.5 (ee)] TJ ET",
       "portée"},
      {"a cedilla moved back under the letter before", "BT /F1 12 Tf 72 700 Td [(c) 416.7 (\270) -83.3 (a)] TJ ET",
       "ça"},
      {"an accent raised over a capital, drawn on its own",
       "BT /F1 12 Tf 74 704 Td (\264) Tj ET BT /F1 12 Tf 72 700 Td (Ecole normale) Tj 0 -14 Td (next) Tj ET",
       "École normale\r\nnext"},
      {"accents that stand beside letters stay", "BT /F1 12 Tf 72 700 Td (x^b it\264s \264 e) Tj ET", "x^b it´s ´ e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = open(test::simple_pdf({PageSpec{612, 792, 0, c.content, ""}}));
    auto text = page_text(doc, 0);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.want);
    // The characters and blocks have no line breaks.
    std::string flat = c.want;
    std::erase_if(flat, [](char b) { return b == '\r' || b == '\n'; });
    auto chars = read_page_chars(doc, 0, 50'000);
    ASSERT_TRUE(chars.has_value());
    EXPECT_EQ(joined(*chars), flat);
    auto blocks = read_text_blocks(doc, 0);
    ASSERT_TRUE(blocks.has_value());
    std::string block_text;
    for (const auto& block : *blocks) block_text += block.text;
    EXPECT_EQ(block_text, flat);
  }
}

TEST(AccentedLetter, SpacingAccentsMakeThePrecomposedLetter) {
  struct Case {
    char32_t accent, letter;
    std::optional<char32_t> made;
  };
  const Case cases[] = {
      {0xB4, 'e', U'\u00E9'},   {0x60, 'a', U'\u00E0'},      {0x2C6, 'o', U'\u00F4'},   {0xA8, 'u', U'\u00FC'},
      {0x2DC, 'n', U'\u00F1'},  {0xB8, 'c', U'\u00E7'},      {0x2C7, 'C', U'\u010C'},   {0x2DA, 'A', U'\u00C5'},
      {0xB4, 0x131, U'\u00ED'}, {0xB8, 0x131, std::nullopt}, {0xB4, 'x', std::nullopt}, {'\'', 'e', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accented_letter(c.accent, c.letter), c.made)
        << static_cast<std::uint32_t>(c.accent) << " " << static_cast<std::uint32_t>(c.letter);
  }
}

}  // namespace
}  // namespace kavro::pdf
