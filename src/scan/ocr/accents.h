// Accents put back on recognised words. The recognition model's alphabet
// lacks most accented Latin letters (it reads "français" as "francais" and
// "Straße" as "StraBe"), so a word it reads is looked up by its skeleton in
// a table of accented words made from word lists at build time, and written
// with the accents of the one word that has that skeleton.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavro::scan {

// A word's skeleton: lower-cased, its letters' marks taken off, "œ" and "æ"
// written "oe" and "ae". "ß" stays itself: the model reads it as "B", never
// as "ss", and Swiss spelling writes "ss" where German writes "ß", so a word
// read with "ss" is right as it is.
std::string accent_key(std::string_view word);

// Accented words by skeleton, as the build writes them: one line a word,
// "skeleton\tword\n", the skeletons in byte order, each once.
class AccentTable {
 public:
  AccentTable() = default;
  // Nothing when `text` is not such a table (ill-formed UTF-8, a line
  // without its two fields, skeletons out of order or repeated).
  static std::optional<AccentTable> parse(std::string text);

  // The lower-case accented word of that skeleton.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return lines_.size(); }

 private:
  std::string text_;
  std::vector<std::uint32_t> lines_;  // where each line starts
};

// `line` with each of its words (runs of letters) that the table knows by
// its skeleton written as the table has it, in the case the word was read in
// (lower, Capitalised or UPPER; a word of mixed case is left alone). A "B"
// between two lower-case letters is taken for the "ß" it stands for. Accented
// letters the model did read stay: a table word that disagrees with one is
// not used. Everything else of the line is kept as it was.
std::string restore_accents(const AccentTable& table, std::string_view line);

// Builds the table from word lists (one word a line; an entry with other
// characters than letters counts as its runs of letters). A skeleton gets its
// word only when it has exactly one accented word in all the lists and is
// not itself a word written without accents in any list, so that "ou" and
// "où", or "resume" in English text, stay as read.
class AccentTableBuilder {
 public:
  void add_list(std::string_view text);
  // The table's text, as AccentTable::parse reads it.
  [[nodiscard]] std::string text() const;

 private:
  void add_word(std::string_view word);

  std::unordered_set<std::string> plain_;
  // Skeleton -> its accented word, or "" once it has had two.
  std::unordered_map<std::string, std::string> accented_;
};

}  // namespace kavro::scan
