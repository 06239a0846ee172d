#include "base/utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace kavro::base {
namespace {

// ICU's reading of the bytes, one code point per character, U+FFFD for each
// maximal ill-formed subpart.
std::u32string icu_decode(std::string_view bytes) {
  std::u32string out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(data, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// ICU's conversion with U+FFFD as the substitute, back to UTF-8.
std::string icu_lossy(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr,
                       &status);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), units, nullptr, bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD,
                       nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out(static_cast<std::size_t>(units) * 3, '\0');
  std::int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, wide.data(), units, &status);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

TEST(Utf8, MalformedInputReadsAsIcuReadsIt) {
  const std::vector<std::string> cases = {
      "",
      "plain ASCII",
      "\xC3\xA9t\xC3\xA9",  // well-formed two-byte
      "\xF0\x9F\x98\x80",   // well-formed four-byte
      "\xE2\x82",           // truncated at the end: one replacement
      "\xE2\x82"
      "A",                       // truncated before ASCII
      "\xF0\x9F\x98",            // three of four bytes
      "\xF0\x9F",                // two of four bytes
      "\xC3",                    // lone lead
      "\x80",                    // lone continuation
      "\x80\x80\xBF",            // several continuations
      "\xC0\xAF",                // overlong slash
      "\xC1\xBF",                // overlong
      "\xE0\x80\xAF",            // overlong three-byte
      "\xE0\x9F\xBF",            // overlong three-byte, highest
      "\xF0\x80\x80\xAF",        // overlong four-byte
      "\xED\xA0\x80",            // encoded high surrogate
      "\xED\xBF\xBF",            // encoded low surrogate
      "\xED\x9F\xBF",            // U+D7FF, just below the surrogates
      "\xF4\x90\x80\x80",        // above U+10FFFF
      "\xF4\x8F\xBF\xBF",        // U+10FFFF
      "\xF5\x80\x80\x80",        // lead beyond F4
      "\xFE\xFF",                // bytes never used
      "\xE2\x28\xA1",            // bad second byte
      "\xE2\x82\x28",            // bad third byte
      "\xF0\x28\x8C\xBC",        // bad second of four
      "\xF0\x90\x28\xBC",        // bad third of four
      "\xF0\x90\x8C\x28",        // bad fourth of four
      "a\xE2\x82\xACz\xE2\x82",  // valid, then truncated
      "\xEF\xBF\xBD",            // a genuine U+FFFD
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(decode_utf8_lossy(bytes), icu_decode(bytes));
    EXPECT_EQ(lossy_utf8(bytes), icu_lossy(bytes));
    EXPECT_EQ(is_valid_utf8(bytes), icu_lossy(bytes) == bytes);
  }
}

TEST(Utf8, RandomBytesReadAsIcuReadsThem) {
  std::mt19937 random(20261214);
  // Bytes drawn mostly from the lead and continuation ranges, where the
  // decoders can disagree.
  const std::string alphabet = "a\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF1\xF4\xF5\xFF";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> size(1, 8);
  for (int round = 0; round < 20'000; ++round) {
    std::string bytes;
    for (int i = size(random); i > 0; --i) bytes.push_back(alphabet[pick(random)]);
    ASSERT_EQ(decode_utf8_lossy(bytes), icu_decode(bytes)) << testing::PrintToString(bytes);
  }
}

TEST(Utf8, NextMovesPastTheMaximalSubpart) {
  const std::string text =
      "\xE2\x82"
      "A";
  std::size_t pos = 0;
  EXPECT_EQ(next_utf8(text, pos), kReplacementCharacter);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(next_utf8(text, pos), U'A');
  EXPECT_EQ(pos, 3u);
}

TEST(Utf8, EncodesAndReadsUtf16StrictlyOrAsText) {
  EXPECT_EQ(encode_utf8(U"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  const std::vector<std::uint16_t> pair = {0x0041, 0xD83D, 0xDE00};
  EXPECT_EQ(utf16_to_utf8_strict(pair), "A\xF0\x9F\x98\x80");
  const std::vector<std::uint16_t> lone_high = {0xD83D, 0x0041};
  const std::vector<std::uint16_t> lone_low = {0xDE00};
  const std::vector<std::uint16_t> cut = {0x0041, 0xD83D};
  EXPECT_EQ(utf16_to_utf8_strict(lone_high), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_strict(lone_low), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_strict(cut), std::nullopt);
  // Read as text, each unpaired unit is one replacement and the rest stays.
  EXPECT_EQ(utf16_to_utf8_lossy(pair), "A\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(utf16_to_utf8_lossy(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8_lossy(cut), "A\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8_lossy(u"\xDE00\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(Unicode, WhiteSpaceIsIcusProperty) {
  // The property's members as Unicode lists them, and neighbours that are not.
  const std::u32string white = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000";
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (const char32_t c :
       std::u32string(U"a\u0008\u000E\u001F!\u0084\u0086\u009F\u00A1\u00FF\u200B\u180E\uFEFF\uFFFD")) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, TrimsAndCleansText) {
  EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_white_space(" \xE2\x82 "), "\xE2\x82");  // ill-formed bytes are kept
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(clean_text("a\x01"
                       "b\xC2\x85"
                       "c\xE2\x82",
                       10),
            "abc\xEF\xBF\xBD");
  EXPECT_EQ(clean_text("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(lower_case("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(lower_case("I"), "i");                                // no Turkish dotless i
}

// Caseless text: folded in full and composed, each piece (a letter and the
// marks that combine with it) traced back to the characters it came from.
TEST(Unicode, CaselessTextIsFoldedAndComposed) {
  const std::pair<std::string, std::string> cases[] = {
      {"Stra\u00DFE", "strasse"},
      {"Nu\u0308rnberg", "n\u00FCrnberg"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // final and other sigmas alike
      {"\uFB01NE", "fine"},                                      // a ligature folds to its letters
      {"\u212B", "\u00E5"},                                      // the angstrom sign is a letter
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(caseless(text), want) << text;
  const CaselessText pieces = caseless_pieces(U"Nu\u0308\u00DF");
  EXPECT_EQ(pieces.text, "n\u00FCss");
  EXPECT_EQ(pieces.starts, (std::vector<std::uint32_t>{0, 1, 3, 4}));
  EXPECT_EQ(pieces.piece, (std::vector<std::uint32_t>{0, 1, 1, 2, 2}));
}

}  // namespace
}  // namespace kavro::base

namespace kavro::base {
namespace {

// RFC 4013's own examples, and what its profile refuses.
TEST(Unicode, SaslprepPreparesPasswords) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"I\xC2\xADX", "IX"},    // soft hyphen mapped to nothing
      {"user", "user"},        // unchanged, case kept
      {"\xC2\xAA", "a"},       // NFKC
      {"\xE2\x85\xA8", "IX"},  // roman numeral nine, NFKC
      {"a\xC2\xA0"
       "b",
       "a b"},                           // non-ASCII space to space
      {"g\xC3\xA9rer", "g\xC3\xA9rer"},  // already normalised
      // One ligature of three bytes, 18 characters under NFKC.
      {"\xEF\xB7\xBA",
       "\xD8\xB5\xD9\x84\xD9\x89 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x87 "
       "\xD9\x88\xD8\xB3\xD9\x84\xD9\x85"},
      {"a\x07z", std::nullopt},  // control character
      {"\xD8\xA7"
       "1",
       std::nullopt},          // bidirectional rule
      {"\xC3", std::nullopt},  // not UTF-8
  };
  for (const auto& [input, prepared] : cases) EXPECT_EQ(saslprep(input), prepared) << input;
  EXPECT_EQ(utf8_char_count("g\xC3\xA9rer\xC3"), 6u);  // a broken sequence counts as one
}

}  // namespace
}  // namespace kavro::base
