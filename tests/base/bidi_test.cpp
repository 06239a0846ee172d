#include "base/bidi.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <memory>
#include <string>

#include "base/utf8.h"

namespace kavro::base {
namespace {

// The line as a producer draws it: ICU's own display order of the text,
// brackets mirrored and marks kept after their letters, as glyphs come out.
std::u32string drawn_by_icu(const std::string& reading, bool right_to_left) {
  const std::u32string chars = decode_utf8_lossy(reading);
  std::u16string units;
  for (const char32_t c : chars) units.push_back(static_cast<char16_t>(c));  // the cases stay in the BMP
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  ubidi_setPara(bidi.get(), units.data(), static_cast<std::int32_t>(units.size()), right_to_left ? 1 : 0, nullptr,
                &status);
  std::u16string shown(units.size(), u'\0');
  const std::int32_t length = ubidi_writeReordered(bidi.get(), shown.data(), static_cast<std::int32_t>(shown.size()),
                                                   UBIDI_DO_MIRRORING | UBIDI_KEEP_BASE_COMBINING, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  shown.resize(static_cast<std::size_t>(length));
  return std::u32string(shown.begin(), shown.end());
}

std::string read_back(std::u32string_view drawn, bool right_to_left) {
  std::u32string out;
  for (const ReadChar& c : reading_order(drawn, right_to_left)) out.push_back(c.code);
  return encode_utf8(out);
}

TEST(Bidi, DrawnLinesReadBackInTheirOrder) {
  struct Case {
    const char* name;
    std::string reading;
    bool right_to_left;
  };
  const Case cases[] = {
      {"Hebrew", "שלום לכל החברים בכיתה", true},
      {"Arabic with a number", "مرحبا بكم 2024 في المدرسة", true},
      {"Hebrew with a Latin name, a number and brackets", "המחיר של Blue Ocean הוא 250 שקלים (כולל מס)", true},
      {"a Hebrew line that starts with a Latin word", "Kavro היא תוכנה טובה מאוד", true},
      {"a Hebrew line that ends with a name and its version", "אנחנו עובדים עם LibreOffice 7.4", true},
      {"a version after a Hebrew word", "הגרסה 2.1.3 של Blue Ocean Tools יצאה היום", true},
      {"Arabic with a Latin name and a year", "يعمل البرنامج مع Blue Ocean منذ 2019", true},
      {"Hebrew with points", "שָׁלוֹם עוֹלָם", true},
      {"a Hebrew word in an English line", "The word שלום means peace (and more)", false},
      {"English", "Plain (English) line, 2024", false},
  };
  for (const Case& c : cases) {
    const std::u32string drawn = drawn_by_icu(c.reading, c.right_to_left);
    EXPECT_EQ(reads_right_to_left(drawn), c.right_to_left) << c.name;
    EXPECT_EQ(read_back(drawn, c.right_to_left), c.reading) << c.name;
  }
  // Text without a right-to-left letter is never turned, brackets included.
  EXPECT_EQ(read_back(U"a) (b", true), "a) (b");
  EXPECT_FALSE(has_right_to_left(U"Ελληνικά, кириллица, 2024"));
  EXPECT_FALSE(reads_right_to_left(U"123 ..."));
}

TEST(Bidi, WhichCharactersASetterTurns) {
  const std::u32string text = decode_utf8_lossy("של Blue הוא 250.");
  std::string marks;
  for (const bool turned : right_to_left_characters(text, true)) marks += turned ? 'R' : 'L';
  // The name and the number keep their direction; spaces between Hebrew
  // words and the full stop at the end of the line follow the paragraph.
  EXPECT_EQ(marks, "RRRLLLLRRRRRLLLR");
  EXPECT_EQ(right_to_left_characters(U"plain", false), std::vector<bool>(5, false));
}

}  // namespace
}  // namespace kavro::base
