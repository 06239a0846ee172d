// What a page of a PDF draws, as mutool reads it: the characters of each
// line from left to right with their colours, and the glyph each character
// was drawn with; and the words poppler finds on it.
#pragma once

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "engine_harness.h"

namespace kavro::test {

// The tools' XML texts: the five named entities and hexadecimal references.
inline std::string unescape_xml_attribute(const std::string& text) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = std::string_view(text).substr(at);
    bool replaced = false;
    for (const auto& [entity, plain] : kEntities) {
      if (rest.starts_with(entity)) {
        out += plain;
        at += entity.size();
        replaced = true;
        break;
      }
    }
    const std::size_t semicolon = rest.find(';');
    if (!replaced && rest.starts_with("&#x") && semicolon != std::string_view::npos) {
      base::append_utf8(out,
                        static_cast<char32_t>(std::stoul(std::string(rest.substr(3, semicolon - 3)), nullptr, 16)));
      at += semicolon + 1;
    } else if (!replaced) {
      out += text[at++];
    }
  }
  return out;
}

struct BoxWord {
  double x_min = 0;
  double y_min = 0;
  double x_max = 0;
  std::string text;  // its letters from left to right
};

inline bool has_right_to_left_letter(const std::string& text) {
  for (const char32_t c : base::decode_utf8_lossy(text)) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF)) return true;
  }
  return false;
}

// The words of a page (1-based) as pdftotext -bbox gives them, those that
// touch on one line joined when both hold right-to-left letters: poppler starts a word at each letter of a
// right-to-left word written first letter first.
inline std::vector<BoxWord> box_words(const std::string& pdf, int page = 1) {
  const std::string boxes = command_output("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                           std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  const std::regex word_re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<BoxWord> words;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word_re); it != std::sregex_iterator(); ++it) {
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  }
  std::stable_sort(words.begin(), words.end(), [](const BoxWord& a, const BoxWord& b) {
    return a.y_min != b.y_min ? a.y_min < b.y_min : a.x_min < b.x_min;
  });
  std::vector<BoxWord> joined;
  for (BoxWord& word : words) {
    if (!joined.empty() && joined.back().y_min == word.y_min && std::abs(word.x_min - joined.back().x_max) < 0.1 &&
        has_right_to_left_letter(joined.back().text) && has_right_to_left_letter(word.text)) {
      joined.back().text += word.text;
      joined.back().x_max = word.x_max;
    } else {
      joined.push_back(std::move(word));
    }
  }
  return joined;
}

// Each line of a page (1-based) as its characters stand from left to right;
// a stretch in another colour than black is written "{#rrggbb:text}". Spaces
// are there only where a space glyph is drawn.
inline std::vector<std::string> drawn_lines(const std::string& pdf, int page = 1) {
  const std::string text =
      command_output("mutool draw -q -F stext -o - '" + pdf + "' " + std::to_string(page) + " 2>/dev/null");
  const std::regex line_re(R"(<line [^>]*>([\s\S]*?)</line>)");
  const std::regex char_re(R"re(<char [^>]*?x="([-\d.]+)"[^>]*?color="(#[0-9a-f]{6})" c="([^"]*)"/>)re");
  std::vector<std::string> lines;
  for (auto l = std::sregex_iterator(text.begin(), text.end(), line_re); l != std::sregex_iterator(); ++l) {
    const std::string body = (*l)[1];
    std::vector<std::tuple<double, std::string, std::string>> chars;
    for (auto c = std::sregex_iterator(body.begin(), body.end(), char_re); c != std::sregex_iterator(); ++c) {
      chars.emplace_back(std::stod((*c)[1]), (*c)[2], unescape_xml_attribute((*c)[3]));
    }
    std::stable_sort(chars.begin(), chars.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::string out;
    std::string open;
    for (const auto& [x, color, c] : chars) {
      const std::string wanted = color == "#000000" ? "" : color;
      if (wanted != open) {
        if (!open.empty()) out += "}";
        if (!wanted.empty()) out += "{" + wanted + ":";
        open = wanted;
      }
      out += c;
    }
    if (!open.empty()) out += "}";
    lines.push_back(out);
  }
  return lines;
}

// The glyph ids a page (1-based) draws each character with, in drawing
// order: (character, glyph).
inline std::vector<std::pair<std::string, int>> drawn_glyphs(const std::string& pdf, int page = 1) {
  const std::string trace = command_output("mutool trace '" + pdf + "' " + std::to_string(page) + " 2>/dev/null");
  const std::regex glyph_re(R"re(<g unicode="([^"]*)" glyph="(\d+)")re");
  std::vector<std::pair<std::string, int>> glyphs;
  for (auto g = std::sregex_iterator(trace.begin(), trace.end(), glyph_re); g != std::sregex_iterator(); ++g) {
    glyphs.emplace_back(unescape_xml_attribute((*g)[1]), std::stoi((*g)[2]));
  }
  return glyphs;
}

}  // namespace kavro::test
