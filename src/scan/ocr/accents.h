// Accents put back on recognised words. The recognition model's alphabet
// lacks most accented Latin letters (it reads "français" as "francais" and
// "Straße" as "StraBe"), so a word it reads is looked up by its skeleton in
// a table of accented words made from word lists at build time, and written
// with the accents of the one word of that skeleton in the text's language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavro::scan {

// The languages of the word lists, by the letter the table writes them with.
enum class Language : std::uint8_t { french, german, italian, spanish, portuguese, english };
inline constexpr std::string_view kLanguageLetters = "fdispe";
// A set of languages, one bit each in Language's order; kNames is the bit of
// our own list of place names, which is no one language's.
using Languages = std::uint8_t;
inline constexpr Languages kNames = 1U << kLanguageLetters.size();
constexpr Languages bit(Language language) { return static_cast<Languages>(1U << static_cast<unsigned>(language)); }

// A word's skeleton: lower-cased, its letters' marks taken off, "œ" and "æ"
// written "oe" and "ae". "ß" stays itself: the model reads it as "B", never
// as "ss", and Swiss spelling writes "ss" where German writes "ß", so a word
// read with "ss" is right as it is.
std::string accent_key(std::string_view word);

// What the lists know of one skeleton.
struct AccentEntry {
  struct Form {
    // As a list writes it: lower-case, unless the language writes it only
    // with capitals ("Größe" beside "große").
    std::string_view word;
    Languages languages = 0;
  };
  Languages plain = 0;  // the languages with a word of this skeleton and no accent
  std::vector<Form> forms;
};

// The skeletons that have an accented word in some list, as the build writes
// them: one line a skeleton, "skeleton\tplain(\tword\tlanguages)+\n", the
// languages as letters of kLanguageLetters and "n" for the place names ("-"
// for none), the skeletons in byte order, each once.
class AccentTable {
 public:
  AccentTable() = default;
  // Nothing when `text` is not such a table (ill-formed UTF-8, a line
  // without its fields, unknown languages, skeletons out of order or
  // repeated).
  static std::optional<AccentTable> parse(std::string text);

  [[nodiscard]] std::optional<AccentEntry> find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return lines_.size(); }

 private:
  std::string text_;
  std::vector<std::uint32_t> lines_;  // where each line starts
};

// The languages `text` may be written in, told by its common short words
// and the languages whose lists know its longer words: one when it leads
// clearly, those near the best when none does, none when the words tell
// nothing.
Languages guess_languages(const AccentTable& table, std::string_view text);

// `line` with each of its words (runs of letters) that the table knows by
// its skeleton written as `languages` write it, in the case the word was
// read in (lower, Capitalised or UPPER; a word of mixed case is left alone):
//  - a word one of the languages has without accents stays;
//  - a word the languages have with accents becomes their one accented
//    spelling;
//  - a word none of them has, or any word when no language is known (0),
//    becomes the one accented spelling all the lists have when none of them
//    has it without accents;
//  - but in English text only place names get accents.
// Of two spellings, a word read in lower case takes the one written in lower
// case, and a Capitalised word within a sentence the one written with a
// capital ("die Größe", "die große"). A "B" between two lower-case letters is
// taken for the "ß" it stands for. Accented letters the model did read stay:
// a spelling that disagrees with one is not used. Everything else of the
// line is kept as it was.
std::string restore_accents(const AccentTable& table, std::string_view line, Languages languages = 0);

// The lines of a page with their accents back, in the page's languages; a
// line that clearly tells one language on its own is taken in that one.
std::vector<std::string> restore_page_accents(const AccentTable& table, const std::vector<std::string>& lines);

// Builds the table from word lists (one word a line; an entry with other
// characters than letters counts as its runs of letters).
class AccentTableBuilder {
 public:
  // A list of `languages` (kNames for the place names).
  void add_list(std::string_view text, Languages languages);
  // Words `language` writes only as given, which its lists write otherwise
  // or share with a rare homograph ("coeur" for "cœur", "foret" beside
  // "forêt"): the other words of their skeletons no longer count for it.
  void add_spellings(std::string_view text, Language language);
  // The table's text, as AccentTable::parse reads it.
  [[nodiscard]] std::string text() const;

 private:
  void add_word(std::string_view word, Languages languages);

  std::unordered_map<std::string, Languages> plain_;
  // Skeleton -> the words add_spellings gave it, with their languages.
  std::unordered_map<std::string, std::vector<std::pair<std::string, Languages>>> spelled_;
  // Skeleton -> its accented words, as listed, with the lists' languages.
  std::unordered_map<std::string, std::vector<std::pair<std::string, Languages>>> accented_;
};

}  // namespace kavro::scan
