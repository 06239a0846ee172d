// Where a word without spaces may break in Chinese and Japanese text: between
// two characters when either is ideographic (ideographs, kana, Hangul,
// full-width forms), but never before closing punctuation or small kana, nor
// after opening punctuation, as these languages set lines.
#pragma once

#include <string_view>
#include <vector>

namespace kavro::convert {

// `word` cut at those places; the word whole when it has none.
std::vector<std::string_view> ideographic_pieces(std::string_view word);

// Whether a line may end between two characters of a word: where two runs
// meet inside it, as inside one run.
bool ideographic_break_between(char32_t before, char32_t after);

}  // namespace kavro::convert
