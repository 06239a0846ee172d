// The words of one line set as the bidirectional algorithm shows them: cut
// where the direction changes inside a word ("items." in a right-to-left
// line shows its full stop apart, digits inside Arabic read left to right),
// then moved to where their characters show, each keeping the room it had
// before it in reading order where its neighbour stays. Works on any word
// with `text`, `run`, `x`, `width` and `space_before`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bidi.h"
#include "base/utf8.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_run.h"

namespace kavro::convert {

// The line's text in reading order, a space where a word has one before it,
// and where each word lies in it.
template <class Word>
std::u32string line_text(const std::vector<Word>& words, std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  std::u32string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && words[i].space_before) text += U' ';
    const std::size_t start = text.size();
    text += base::decode_utf8_lossy(words[i].text);
    spans.emplace_back(start, text.size());
  }
  return text;
}

// The words cut where their characters change direction, the pieces
// measured in their word's run; nothing when no word needs a cut (a line
// without right-to-left letters in a left-to-right paragraph never does).
template <class Word>
std::optional<std::vector<Word>> cut_at_direction_changes(const std::vector<Word>& words,
                                                          const std::vector<TextRun>& runs, bool right_to_left) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::u32string text = line_text(words, spans);
  if (!right_to_left && !base::has_right_to_left(text)) return std::nullopt;
  const std::vector<bool> backwards = base::right_to_left_characters(text, right_to_left);
  const auto changes = [&](std::size_t i) {
    for (std::size_t c = spans[i].first + 1; c < spans[i].second; ++c) {
      if (backwards[c] != backwards[c - 1]) return true;
    }
    return false;
  };
  bool any = false;
  for (std::size_t i = 0; i < words.size() && !any; ++i) any = changes(i);
  if (!any) return std::nullopt;
  std::vector<Word> cut;
  cut.reserve(words.size() + 1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!changes(i)) {
      cut.push_back(words[i]);
      continue;
    }
    const auto [start, end] = spans[i];
    const std::u32string chars = text.substr(start, end - start);
    std::size_t from = 0;
    float x = words[i].x;
    for (std::size_t c = 1; c <= chars.size(); ++c) {
      if (c < chars.size() && backwards[start + c] == backwards[start + c - 1]) continue;
      Word piece = words[i];
      piece.text = base::encode_utf8(chars.substr(from, c - from));
      piece.space_before = from == 0 && words[i].space_before;
      piece.x = x;
      piece.width = c == chars.size() ? words[i].x + words[i].width - x : measure_text(piece.text, runs[piece.run]);
      x += piece.width;
      cut.push_back(std::move(piece));
      from = c;
    }
  }
  return cut;
}

// Moves the words, placed at `xs` in reading order, to where they show on a
// line of that direction, in the span they take: the words and the spaces
// between them are set in the order their characters show, each space as
// wide as the room it had (justification included).
template <class Word>
void display_order(const std::vector<Word>& words, bool right_to_left, std::vector<float>& xs) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::u32string text = line_text(words, spans);
  if (words.empty() || (!right_to_left && !base::has_right_to_left(text))) return;
  const std::vector<std::uint32_t> positions = base::display_positions(text, right_to_left);
  struct Unit {
    std::uint32_t key = std::numeric_limits<std::uint32_t>::max();
    float width = 0;
    std::size_t word = 0;
    bool space = false;
  };
  std::vector<Unit> units;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const float room = i > 0 ? xs[i] - (xs[i - 1] + words[i - 1].width) : 0;
    Unit word{std::numeric_limits<std::uint32_t>::max(), words[i].width, i, false};
    for (std::size_t c = spans[i].first; c < spans[i].second && c < positions.size(); ++c) {
      word.key = std::min(word.key, positions[c]);
    }
    if (words[i].space_before && i > 0 && spans[i].first > 0) {
      units.push_back(Unit{positions[spans[i].first - 1], room, i, true});
    } else {
      word.width += room;  // room without a space stays before the word
    }
    units.push_back(word);
  }
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.key < b.key; });
  std::vector<float> shown(xs.size());
  const float start = xs.front();
  float x = start;
  for (const Unit& unit : units) {
    if (!unit.space) {
      const float room = unit.width - words[unit.word].width;
      shown[unit.word] = x + room;
    }
    x += unit.width;
  }
  xs = std::move(shown);
}

}  // namespace kavro::convert
