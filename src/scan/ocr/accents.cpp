#include "scan/ocr/accents.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <map>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::scan {
namespace {

constexpr std::size_t kLanguageCount = kLanguageLetters.size();
constexpr Languages kEveryList = static_cast<Languages>(kNames | (kNames - 1));

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string one_char(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return base::is_alphabetic(c) && base::lower_case_first(c) != c;
}

// A letter that has a capital of its own ("ß" has "SS"); letters without case
// are neither lower nor upper.
bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return base::is_alphabetic(c) && !is_upper(c) && base::upper_case(one_char(c)) != one_char(c);
}

// Calls on_word(word) for each run of letters of `text` and on_other(c,
// bytes) for each other character, in order.
template <typename OnWord, typename OnOther>
void split_words(std::string_view text, OnWord on_word, OnOther on_other) {
  std::u32string word;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, i);
    if (c.valid && base::is_alphabetic(c.code)) {
      word += c.code;
    } else {
      if (!word.empty()) on_word(word);
      word.clear();
      on_other(c, text.substr(i, c.length));
    }
    i += c.length;
  }
  if (!word.empty()) on_word(word);
}

// The skeleton of one character (lower-cased already): "" for a lone mark.
std::string key_piece(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  std::string piece = base::without_marks(base::lower_case(one_char(c)));
  std::string out;
  for (std::size_t i = 0; i < piece.size();) {
    const base::Utf8Char d = base::decode_utf8(piece, i);
    i += d.length;
    if (d.code == U'œ') {
      out += "oe";
    } else if (d.code == U'æ') {
      out += "ae";
    } else {
      out.append(piece, i - d.length, d.length);
    }
  }
  return out;
}

// Each character of `word` with the offset of its piece in the skeleton.
std::vector<std::pair<std::size_t, char32_t>> key_offsets(std::u32string_view word) {
  std::vector<std::pair<std::size_t, char32_t>> out;
  std::size_t offset = 0;
  for (char32_t c : word) {
    out.emplace_back(offset, c);
    offset += key_piece(c).size();
  }
  return out;
}

enum class CasePattern { lower, capitalised, upper, mixed };

CasePattern case_pattern(std::u32string_view word) {
  const bool rest_lower = std::all_of(word.begin() + 1, word.end(), is_lower);
  if (is_lower(word[0]) && rest_lower) return CasePattern::lower;
  if (is_upper(word[0]) && rest_lower) return CasePattern::capitalised;
  if (word.size() > 1 && std::all_of(word.begin(), word.end(), is_upper)) return CasePattern::upper;
  return CasePattern::mixed;
}

std::string in_pattern(std::string_view form, CasePattern pattern) {
  if (pattern == CasePattern::upper) return base::upper_case(form);
  if (pattern == CasePattern::lower || form.empty()) return std::string(form);
  const base::Utf8Char first = base::decode_utf8(form, 0);
  return base::upper_case(form.substr(0, first.length)) + std::string(form.substr(first.length));
}

// Every accented letter of `read` (lower-cased) is the letter of `form` at the
// same place of the skeleton.
bool agrees(std::u32string_view read, std::u32string_view form) {
  const auto form_at = key_offsets(form);
  for (const auto& [offset, c] : key_offsets(read)) {
    if (c < 0x80) continue;
    const auto match = std::find_if(form_at.begin(), form_at.end(), [&](const auto& f) { return f.first == offset; });
    if (match == form_at.end() || match->second != c) return false;
  }
  return true;
}

// The model reads "ß" as "B": only between lower-case letters is a capital B
// no word's own.
void read_eszett(std::u32string& word) {
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] == U'B' && is_lower(word[i - 1]) && is_lower(word[i + 1])) word[i] = U'ß';
  }
}

bool is_lower_case(std::string_view word) { return base::lower_case(word) == word; }

// The one spelling the forms of `languages` give the word, or nothing when
// they give none or several. Of several, the case the word was read in
// chooses: lower case the spellings written so, a capital within a sentence
// those written with one.
std::optional<std::string_view> one_spelling(const AccentEntry& entry, Languages languages, CasePattern pattern,
                                             bool in_sentence) {
  std::vector<std::string_view> candidates;
  for (const AccentEntry::Form& form : entry.forms) {
    if ((form.languages & languages) != 0) candidates.push_back(form.word);
  }
  const auto single = [](const std::vector<std::string_view>& words) -> std::optional<std::string_view> {
    if (words.empty()) return std::nullopt;
    const std::string first = base::lower_case(words.front());
    for (std::string_view word : words) {
      if (base::lower_case(word) != first) return std::nullopt;
    }
    return words.front();
  };
  if (auto spelling = single(candidates)) return spelling;
  if (pattern == CasePattern::lower) {
    std::erase_if(candidates, [](std::string_view word) { return !is_lower_case(word); });
  } else if (pattern == CasePattern::capitalised && in_sentence) {
    std::erase_if(candidates, is_lower_case);
  } else {
    return std::nullopt;
  }
  return single(candidates);
}

std::optional<std::string_view> chosen_form(const AccentEntry& entry, Languages languages, CasePattern pattern,
                                            bool in_sentence) {
  const auto from_all_lists = [&] {
    return entry.plain != 0 ? std::nullopt : one_spelling(entry, kEveryList, pattern, in_sentence);
  };
  if (languages == 0) return from_all_lists();
  if ((entry.plain & languages) != 0) return std::nullopt;
  Languages knowing = 0;
  for (const AccentEntry::Form& form : entry.forms) knowing |= form.languages & languages;
  // English text borrows accented words but writes them either way, and its
  // unknown words are more often code or names than French or German.
  constexpr Languages english = bit(Language::english);
  if ((languages & english) != 0) {
    if ((knowing & english) != 0 || (knowing == 0 && entry.plain != 0)) return std::nullopt;
    if (knowing == 0) return one_spelling(entry, kNames, pattern, in_sentence);
  }
  return knowing != 0 ? one_spelling(entry, languages, pattern, in_sentence) : from_all_lists();
}

// The word with its accents, or nothing when it stays as read.
std::optional<std::string> restored_word(const AccentTable& table, std::u32string word, Languages languages,
                                         bool in_sentence) {
  read_eszett(word);
  const CasePattern pattern = case_pattern(word);
  if (pattern == CasePattern::mixed) return std::nullopt;
  const std::string utf8 = base::encode_utf8(word);
  const auto entry = table.find(accent_key(utf8));
  if (!entry) return std::nullopt;
  const auto form = chosen_form(*entry, languages, pattern, in_sentence);
  if (!form) return std::nullopt;
  const std::string lower = base::lower_case(*form);
  if (!agrees(base::decode_utf8_lossy(base::lower_case(utf8)), base::decode_utf8_lossy(lower))) return std::nullopt;
  return in_pattern(lower, pattern);
}

// The commonest short words of each language, as skeletons: what tells a
// language in a few lines, where the word lists, which know nearly every
// short word in every language, cannot.
constexpr std::array<std::string_view, kLanguageCount> kCommonWords = {
    // French
    "le la les des du et est une un dans pour que qui sur pas par avec au aux ce cette il elle sont ou mais nous "
    "vous plus ne se leur ete etait ses son sa",
    // German
    "der die das und ist nicht mit ein eine einen dem den des von zu fur auf sich auch im werden wird oder aus bei "
    "nach wie sind uber dass noch es sie er",
    // Italian
    "il di che la per un una del della non sono con gli le nel alla dei delle anche come questo piu e al da si ma",
    // Spanish
    "el la los las de que en un una por con para es del al se no mas como pero sus esta este y lo su",
    // Portuguese
    "o os as de que em um uma para com nao por no na do da dos das se mais ao como mas foi sao ou e",
    // English
    "the and of to in is that for it with as was on be by this are from or an at which not have has were but "
    "they their its can will would been these there",
};

const std::unordered_map<std::string_view, Languages>& common_words() {
  static const std::unordered_map<std::string_view, Languages> words = [] {
    std::unordered_map<std::string_view, Languages> map;
    for (std::size_t language = 0; language < kLanguageCount; ++language) {
      std::string_view list = kCommonWords[language];
      while (!list.empty()) {
        const std::size_t space = std::min(list.find(' '), list.size());
        map[list.substr(0, space)] |= static_cast<Languages>(1U << language);
        list.remove_prefix(std::min(space + 1, list.size()));
      }
    }
    return map;
  }();
  return words;
}

// Skeletons shorter than this tell a language only as common words.
constexpr std::size_t kMinListedKey = 4;

using Scores = std::array<int, kLanguageCount>;

// One point to each language a word of `text` belongs to.
Scores scores_of(const AccentTable& table, std::string_view text) {
  Scores scores{};
  split_words(
      text,
      [&](std::u32string word) {
        read_eszett(word);
        const std::string key = accent_key(base::encode_utf8(word));
        Languages languages = 0;
        if (const auto common = common_words().find(key); common != common_words().end()) {
          languages = common->second;
        } else if (key.size() >= kMinListedKey) {
          if (const auto entry = table.find(key)) {
            languages = entry->plain;
            for (const AccentEntry::Form& form : entry->forms) languages |= form.languages;
          }
        }
        for (std::size_t language = 0; language < kLanguageCount; ++language) {
          if ((languages & (1U << language)) != 0) ++scores[language];
        }
      },
      [](base::Utf8Char, std::string_view) {});
  return scores;
}

// The languages a text may be in: those whose score comes near the best one's
// (within a few words or two thirds of it); none when the best is too low to
// tell anything.
constexpr int kMinLead = 2;
constexpr int kMinScore = 3;

Languages in_play(const Scores& scores) {
  const int best = *std::max_element(scores.begin(), scores.end());
  if (best < kMinScore) return 0;
  Languages out = 0;
  for (std::size_t language = 0; language < kLanguageCount; ++language) {
    if (best - scores[language] < kMinLead || 3 * scores[language] > 2 * best) {
      out |= static_cast<Languages>(1U << language);
    }
  }
  return out;
}

// The languages a field of the table names, or nothing when it is not one.
std::optional<Languages> parse_languages(std::string_view field) {
  if (field == "-") return Languages{0};
  if (field.empty()) return std::nullopt;
  Languages out = 0;
  for (char c : field) {
    const std::size_t at = kLanguageLetters.find(c);
    if (c == 'n') {
      out |= kNames;
    } else if (at == std::string_view::npos) {
      return std::nullopt;
    } else {
      out |= static_cast<Languages>(1U << at);
    }
  }
  return out;
}

std::string language_letters(Languages languages) {
  std::string out;
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if ((languages & (1U << i)) != 0) out += kLanguageLetters[i];
  }
  if ((languages & kNames) != 0) out += 'n';
  return out.empty() ? "-" : out;
}

// A table line's entry, or nothing when the line is ill-formed.
std::optional<AccentEntry> parse_entry(std::string_view fields) {
  AccentEntry entry;
  std::size_t tab = fields.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const auto plain = parse_languages(fields.substr(0, tab));
  if (!plain) return std::nullopt;
  entry.plain = *plain;
  fields.remove_prefix(tab + 1);
  while (true) {
    tab = fields.find('\t');
    if (tab == 0 || tab == std::string_view::npos) return std::nullopt;
    const std::string_view word = fields.substr(0, tab);
    fields.remove_prefix(tab + 1);
    const std::size_t end = std::min(fields.find('\t'), fields.size());
    const auto languages = parse_languages(fields.substr(0, end));
    if (!languages || *languages == 0) return std::nullopt;
    entry.forms.push_back({word, *languages});
    if (end == fields.size()) return entry;
    fields.remove_prefix(end + 1);
  }
}

}  // namespace

std::string accent_key(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const base::Utf8Char c = base::decode_utf8(word, i);
    i += c.length;
    out += key_piece(c.code);
  }
  return out;
}

std::optional<AccentTable> AccentTable::parse(std::string text) {
  if (!base::is_valid_utf8(text) || text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  AccentTable table;
  std::string_view previous;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    const std::size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || !parse_entry(line.substr(tab + 1))) return std::nullopt;
    const std::string_view key = line.substr(0, tab);
    if (!table.lines_.empty() && !(previous < key)) return std::nullopt;
    previous = key;
    table.lines_.push_back(static_cast<std::uint32_t>(at));
    at = end + 1;
  }
  table.text_ = std::move(text);
  return table;
}

std::optional<AccentEntry> AccentTable::find(std::string_view key) const {
  const std::string_view text = text_;
  const auto line_key = [&](std::uint32_t at) { return text.substr(at, text.find('\t', at) - at); };
  const auto it = std::lower_bound(lines_.begin(), lines_.end(), key,
                                   [&](std::uint32_t at, std::string_view k) { return line_key(at) < k; });
  if (it == lines_.end() || line_key(*it) != key) return std::nullopt;
  const std::size_t fields = *it + key.size() + 1;
  return parse_entry(text.substr(fields, std::min(text.find('\n', fields), text.size()) - fields));
}

Languages guess_languages(const AccentTable& table, std::string_view text) { return in_play(scores_of(table, text)); }

std::string restore_accents(const AccentTable& table, std::string_view line, Languages languages) {
  std::string out;
  out.reserve(line.size() + 8);
  char32_t before = 0;  // the last character before the word that is not white space
  split_words(
      line,
      [&](const std::u32string& word) {
        const bool in_sentence = before == ',' || base::is_alphabetic(before) || base::is_numeric(before);
        out += restored_word(table, word, languages, in_sentence).value_or(base::encode_utf8(word));
        before = word.back();
      },
      [&](base::Utf8Char c, std::string_view bytes) {
        out.append(bytes);
        if (!base::is_white_space(c.code)) before = c.code;
      });
  return out;
}

std::vector<std::string> restore_page_accents(const AccentTable& table, const std::vector<std::string>& lines) {
  std::vector<Scores> line_scores;
  line_scores.reserve(lines.size());
  Scores page{};
  for (const std::string& line : lines) {
    line_scores.push_back(scores_of(table, line));
    for (std::size_t i = 0; i < page.size(); ++i) page[i] += line_scores.back()[i];
  }
  const Languages page_languages = in_play(page);
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Languages own = in_play(line_scores[i]);
    out.push_back(restore_accents(table, lines[i], std::has_single_bit(own) ? own : page_languages));
  }
  return out;
}

void AccentTableBuilder::add_word(std::string_view word, Languages languages) {
  std::string lower = base::lower_case(word);
  if (std::all_of(lower.begin(), lower.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); })) {
    plain_[std::move(lower)] |= languages;
    return;
  }
  std::string key = accent_key(lower);
  // A word the model can read as it is ("søren") needs no entry; one with
  // "ß" does, for its "B".
  if (key == lower && lower.find("ß") == std::string::npos) return;
  auto& forms = accented_[std::move(key)];
  std::string form = lower == word ? std::move(lower) : std::string(word);
  const auto it = std::find_if(forms.begin(), forms.end(), [&](const auto& f) { return f.first == form; });
  if (it == forms.end()) {
    forms.emplace_back(std::move(form), languages);
  } else {
    it->second |= languages;
  }
}

void AccentTableBuilder::add_list(std::string_view text, Languages languages) {
  split_words(
      text, [&](const std::u32string& word) { add_word(base::encode_utf8(word), languages); },
      [](base::Utf8Char, std::string_view) {});
}

void AccentTableBuilder::add_spellings(std::string_view text, Language language) {
  split_words(
      text,
      [&](const std::u32string& word) {
        const std::string utf8 = base::encode_utf8(word);
        add_word(utf8, bit(language));
        spelled_[accent_key(base::lower_case(utf8))].emplace_back(base::lower_case(utf8), bit(language));
      },
      [](base::Utf8Char, std::string_view) {});
}

std::string AccentTableBuilder::text() const {
  std::map<std::string_view, const std::vector<std::pair<std::string, Languages>>*> sorted;
  for (const auto& [key, forms] : accented_) sorted.emplace(key, &forms);
  std::string out;
  for (const auto& [key, listed] : sorted) {
    const std::string skeleton(key);
    Languages plain = 0;
    if (const auto it = plain_.find(skeleton); it != plain_.end()) plain = it->second;
    auto forms = *listed;
    if (const auto it = spelled_.find(skeleton); it != spelled_.end()) {
      Languages spelled = 0;
      for (const auto& [spelling, language] : it->second) spelled |= language;
      plain &= static_cast<Languages>(~spelled);
      for (auto& [word, languages] : forms) {
        Languages own = 0;
        for (const auto& [spelling, language] : it->second) {
          if (base::lower_case(word) == spelling) own |= language;
        }
        languages &= static_cast<Languages>(~(spelled & ~own));
      }
    }
    // A language that writes a word in lower case writes it with a capital
    // only where any word takes one: its capitalised listing says nothing.
    for (auto& [word, languages] : forms) {
      if (is_lower_case(word)) continue;
      const std::string lower = base::lower_case(word);
      for (const auto& [other, other_languages] : forms) {
        if (other == lower) languages &= static_cast<Languages>(~other_languages);
      }
    }
    out.append(key).append("\t").append(language_letters(plain));
    for (const auto& [word, languages] : forms) {
      if (languages != 0) out.append("\t").append(word).append("\t").append(language_letters(languages));
    }
    out += '\n';
  }
  return out;
}

}  // namespace kavro::scan
