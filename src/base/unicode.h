// Unicode character properties and case mapping, as ICU gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::base {

// The White_Space property.
bool is_white_space(char32_t c);
// The Alphabetic property.
bool is_alphabetic(char32_t c);

// Numeric: any character with a numeric type (digits, numerals, fractions).
bool is_numeric(char32_t c);

// A mark (general category M): an accent or sign that goes with the
// character before it.
bool is_mark(char32_t c);

// The first character of the character's full lower-case mapping; the
// character itself when it has none.
char32_t lower_case_first(char32_t c);

// The precomposed character canonical composition makes of `base` followed
// by the combining `mark` ("e" and U+0301 give "é"); none when there is none.
std::optional<char32_t> compose(char32_t base, char32_t mark);

// Full lower-casing (one character may become several; a final capital sigma
// becomes the final small sigma), in the root locale, so no Turkish or
// Lithuanian rules. Ill-formed input comes back unchanged.
std::string lower_case(std::string_view utf8);
// Text as caseless comparison reads it: folded in full (root rules, so "ß"
// and "SS" both become "ss") and composed canonically (NFC, so "u" followed
// by U+0308 and "ü" are alike). Ill-formed input is read as U+FFFD.
std::string caseless(std::string_view utf8);

// The same for characters, keeping where each part of the result comes
// from: the text is cut into pieces that stand on their own (a character
// and the marks that combine with it) and each piece is made caseless alone.
struct CaselessText {
  std::string text;                  // UTF-8
  std::vector<std::uint32_t> piece;  // for each byte of `text`, the piece it comes from
  // The index in the original of each piece's first character, then the
  // number of characters: piece p is [starts[p], starts[p + 1]).
  std::vector<std::uint32_t> starts;
};
CaselessText caseless_pieces(std::u32string_view chars);

// Full upper-casing in the root locale ("ß" becomes "SS"); ill-formed input
// comes back unchanged.
std::string upper_case(std::string_view utf8);

// The text with its letters' marks taken off: each character decomposed
// canonically and its non-spacing marks dropped ("é" is "e", "ǘ" is "u"). Ligatures
// and letters without a decomposition ("ß", "œ", "ø") stay; ill-formed input
// comes back unchanged.
std::string without_marks(std::string_view utf8);

// UTF-8 text without White_Space at either end; an ill-formed sequence counts
// as a character that is not white space.
std::string_view trim_white_space(std::string_view utf8);

// Drops the control characters below U+0020 and U+007F..U+009F and keeps the
// first `max_chars` characters of what remains; ill-formed input becomes U+FFFD.
std::string clean_text(std::string_view utf8, std::size_t max_chars);
// The same, with each line break (LF, CR LF or a lone CR) kept as one LF,
// which counts as a character.
std::string clean_lines(std::string_view utf8, std::size_t max_chars);

// A password prepared with SASLprep (the stringprep profile of RFC 4013, no
// unassigned code points allowed), as UTF-8; nothing when the profile refuses
// it or the text is not valid UTF-8.
std::optional<std::string> saslprep(std::string_view utf8);

// The private-use characters U+F000..U+F0FF of symbol fonts made into the
// Unicode signs they show (a bullet for those without a sign of their own);
// everything else, ill-formed bytes included, passes through.
std::string map_symbol_private_use(std::string_view utf8);

}  // namespace kavro::base
