/*
 * Splits UTF-8 text into the pieces a line break may separate, by testing each pair of
 * neighbouring characters. The pair test combines three lookups: one side must be ideographic, and
 * neither the closing nor the opening set may forbid the spot. The splitter walks the word once,
 * carrying the previous character along, and returns views into the caller's bytes, so those must
 * outlive the pieces.
 */
#include "convert/flow/ideographic_breaks.h"

#include <algorithm>
#include <cstddef>

#include "base/utf8.h"

namespace kavro::convert {
namespace {

bool is_ideographic(char32_t c) {
  return (c >= 0x2E80 && c <= 0x303F) ||  // radicals, ideographic description and punctuation
         (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
         (c >= 0x3100 && c <= 0x31FF) ||  // bopomofo, kanbun, katakana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFF00 && c <= 0xFFEF) ||  // half- and full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);  // the supplementary ideographic planes
}

// Closing punctuation, iteration marks and small kana start no line.
bool starts_no_line(char32_t c) {
  static constexpr std::u32string_view kClosing =
      U")]}>,.:;!?%\u00BB\u2019\u201D\u2030\u3001\u3002\u3005\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019"
      U"\u301C\u301F\u303B\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u3095\u3096\u309D\u309E"
      U"\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u30FB\u30FC\u30FD\u30FE"
      U"\uFF01\uFF05\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF60\uFF61\uFF63\uFF64\uFF65";
  return kClosing.find(c) != std::u32string_view::npos;
}

// Opening punctuation ends no line.
bool ends_no_line(char32_t c) {
  static constexpr std::u32string_view kOpening =
      U"([{<\u00AB\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301D\uFF08\uFF3B\uFF5B\uFF5F\uFF62";
  return kOpening.find(c) != std::u32string_view::npos;
}

}  // namespace

// The bans outrank the ideographic test: U+4E00 followed by U+4E8C may break, but U+4E00 followed
// by U+3002 may not, though both are in the ideographic ranges.
bool ideographic_break_between(char32_t before, char32_t after) {
  return (is_ideographic(before) || is_ideographic(after)) && !starts_no_line(after) && !ends_no_line(before);
}

std::vector<std::string_view> ideographic_pieces(std::string_view word) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  char32_t before = 0;
  bool first = true;
  while (at < word.size()) {
    const base::Utf8Char c = base::decode_utf8(word, at);
    // Malformed bytes count as U+FFFD, which is in none of the tables, so they allow a break only
    // beside an ideographic character.
    const char32_t code = c.valid ? c.code : 0xFFFD;
    if (!first && ideographic_break_between(before, code)) {
      pieces.push_back(word.substr(start, at - start));
      start = at;
    }
    before = code;
    first = false;
    // Stepping at least one byte keeps the loop finite even for a zero length.
    at += std::max<std::size_t>(c.length, 1);
  }
  // The tail is pushed unconditionally, so an empty word gives one empty piece.
  pieces.push_back(word.substr(start));
  return pieces;
}

}  // namespace kavro::convert
