#include "scan/ocr/accents.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::scan {
namespace {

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

// The word with its accents, or nothing when it stays as read.
std::optional<std::string> restored_word(const AccentTable& table, std::u32string word) {
  // The model reads "ß" as "B": only between lower-case letters is a capital
  // B no word's own.
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] == U'B' && is_lower(word[i - 1]) && is_lower(word[i + 1])) word[i] = U'ß';
  }
  const CasePattern pattern = case_pattern(word);
  if (pattern == CasePattern::mixed) return std::nullopt;
  const std::string utf8 = base::encode_utf8(word);
  const auto form = table.find(accent_key(utf8));
  if (!form || !agrees(base::decode_utf8_lossy(base::lower_case(utf8)), base::decode_utf8_lossy(*form))) {
    return std::nullopt;
  }
  return in_pattern(*form, pattern);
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
    if (tab == 0 || tab == std::string_view::npos || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view key = line.substr(0, tab);
    if (!table.lines_.empty() && !(previous < key)) return std::nullopt;
    previous = key;
    table.lines_.push_back(static_cast<std::uint32_t>(at));
    at = end + 1;
  }
  table.text_ = std::move(text);
  return table;
}

std::optional<std::string_view> AccentTable::find(std::string_view key) const {
  const std::string_view text = text_;
  const auto line_key = [&](std::uint32_t at) { return text.substr(at, text.find('\t', at) - at); };
  const auto it = std::lower_bound(lines_.begin(), lines_.end(), key,
                                   [&](std::uint32_t at, std::string_view k) { return line_key(at) < k; });
  if (it == lines_.end() || line_key(*it) != key) return std::nullopt;
  const std::size_t form = *it + key.size() + 1;
  return text.substr(form, std::min(text.find('\n', form), text.size()) - form);
}

std::string restore_accents(const AccentTable& table, std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  std::u32string word;
  const auto flush = [&] {
    if (!word.empty()) out += restored_word(table, word).value_or(base::encode_utf8(word));
    word.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    const base::Utf8Char c = base::decode_utf8(line, i);
    if (c.valid && base::is_alphabetic(c.code)) {
      word += c.code;
    } else {
      flush();
      out.append(line.substr(i, c.length));
    }
    i += c.length;
  }
  flush();
  return out;
}

void AccentTableBuilder::add_word(std::string_view word) {
  std::string lower = base::lower_case(word);
  if (std::all_of(lower.begin(), lower.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); })) {
    plain_.insert(std::move(lower));
    return;
  }
  std::string key = accent_key(lower);
  // A word the model can read as it is ("søren") needs no entry; one with
  // "ß" does, for its "B".
  if (key == lower && lower.find("ß") == std::string::npos) return;
  const auto [it, added] = accented_.try_emplace(std::move(key), lower);
  if (!added && it->second != lower) it->second.clear();
}

void AccentTableBuilder::add_list(std::string_view text) {
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, i);
    if (c.valid && base::is_alphabetic(c.code)) {
      word.append(text.substr(i, c.length));
    } else if (!word.empty()) {
      add_word(word);
      word.clear();
    }
    i += c.length;
  }
  if (!word.empty()) add_word(word);
}

std::string AccentTableBuilder::text() const {
  std::map<std::string_view, std::string_view> kept;
  for (const auto& [key, word] : accented_) {
    if (!word.empty() && !plain_.contains(key)) kept.emplace(key, word);
  }
  std::string out;
  for (const auto& [key, word] : kept) out.append(key).append("\t").append(word).append("\n");
  return out;
}

}  // namespace kavro::scan
