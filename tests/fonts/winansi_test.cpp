#include "fonts/winansi.h"

#include <gtest/gtest.h>

namespace kavro::fonts {
namespace {

TEST(WinAnsi, ConvertsTextWithCompositionsAndSubstitutions) {
  struct Case {
    const char* text;
    std::string bytes;
    bool encodable;
  };
  const Case cases[] = {
      {"", "", true},
      {"e\u0301", "\xE9", true},
      {"Y\u0308", "\x9F", true},
      {"E\u0301t\u00E9", "\xC9t\xE9", true},
      {"s\u030C Z\u030C", "\x9A \x8E", true},
      {"e\u0301\u0300", "\xE9", false},  // the second mark stands alone
      {"x\u0301", "x", false},
      {"a\tb\nc\rd\u0085e", "a bcde", true},
      {"\u0153uvre", "\x9Cuvre", true},
      {"\u20AC 5", std::string("\x80\x20\x35"), true},
      {"\u201Ca\u201D",
       "\x93"
       "a\x94",
       true},
      {"\uFB01", "fi", true},
      {"\uFB03\uFB04", "ffiffl", true},
      {"\u4E2D", "?", false},
      {"?", "?", true},
      {"\u2007\u202F", "\xA0\xA0", true},
      {"a\u00AD\u200Bb\uFEFF", "ab", true},
      {"\u2212\u2013\u2014\u2026\u2122", "-\x96\x97\x85\x99", true},
      {"\u2022\uF0B7\u25CF", "\x95\x95\x95", true},
      {"\u2192\u2190", "><", true},
      {"\u0009", " ", true},
      {"\u0007", "", true},
      {"\u0080", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_winansi(c.text), c.bytes) << c.text;
    EXPECT_EQ(winansi_encodable(c.text), c.encodable) << c.text;
  }
}

TEST(WinAnsi, CharacterTable) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {{U'A', "A"},      {0xA0, "\xA0"},   {0xFF, "\xFF"},  {0x3000, " "},   {0x2060, "\xA0"},
                        {0x200D, ""},     {0x152, "\x8C"},  {0x192, "\x83"}, {0x2C6, "\x88"}, {0x2DC, "\x98"},
                        {0x201E, "\x84"}, {0x2030, "\x89"}, {0x2033, "\""},  {0x2035, "'"},   {0x203A, "\x9B"},
                        {0xF0E0, ">"},    {0xFB00, "ff"},   {0x85, "?"},     {0x1F600, "?"},  {0x0300, "?"}};
  for (const auto& c : cases) {
    std::string out = "#";
    winansi_char(c.c, out);
    EXPECT_EQ(out, "#" + c.bytes) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(WinAnsi, StandardFontWidths) {
  EXPECT_FLOAT_EQ(text_width("AW", kFamilyHelvetica, false, false, 10), 16.11f);
  EXPECT_FLOAT_EQ(text_width("AW", kFamilyHelvetica, true, false, 10), 16.66f);
  EXPECT_FLOAT_EQ(text_width("AW", kFamilyCourier, true, true, 10), 12.0f);
  EXPECT_FLOAT_EQ(text_width("", kFamilyTimes, false, false, 10), 0.0f);
  EXPECT_EQ(text_width("Wait", 7, false, true, 12), text_width("Wait", kFamilyHelvetica, false, false, 12));
  EXPECT_NE(text_width("Wait", kFamilyTimes, false, true, 12), text_width("Wait", kFamilyTimes, false, false, 12));

  // One glyph in 1000-unit size reads the table entry itself.
  struct Case {
    const char* text;
    std::uint8_t family;
    bool bold, italic;
    float width;
  };
  const Case cases[] = {
      {" ", 0, false, false, 278},      {" ", 0, true, false, 278},       {" ", 1, false, false, 250},
      {" ", 1, true, true, 250},        {"A", 0, false, false, 667},      {"A", 0, true, false, 722},
      {"A", 1, false, false, 722},      {"A", 1, true, false, 722},       {"A", 1, false, true, 611},
      {"A", 1, true, true, 667},        {"i", 0, false, false, 222},      {"W", 0, false, false, 944},
      {"W", 1, true, false, 1000},      {"\u20AC", 0, true, false, 556},  {"\u20AC", 1, false, true, 500},
      {"\u00A0", 1, false, false, 250}, {"\u2022", 1, true, true, 350},   {"\u4E2D", 0, false, false, 556},
      {"\u00E9", 0, false, false, 556}, {"\u0153", 1, false, false, 722},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(text_width(c.text, c.family, c.bold, c.italic, 1000), c.width) << c.text << " " << int(c.family);
  }
}

TEST(WinAnsi, EscapesLiteralStrings) {
  const std::pair<const char*, std::string> cases[] = {
      {"a(b)\\c", "a\\(b\\)\\\\c"},
      {"\u00E9", "\xE9"},
      {"\u4E2D(", "?\\("},
      {"line\nbreak", "linebreak"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(escape_literal_string(text), bytes) << text;
}

}  // namespace
}  // namespace kavro::fonts
