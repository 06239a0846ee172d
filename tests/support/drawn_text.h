// What a page of a PDF draws, as mutool reads it: the characters of each
// line from left to right with their colours, and the glyph each character
// was drawn with.
#pragma once

#include <algorithm>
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

// Each line of a page (1-based) as its characters stand from left to right;
// a stretch in another colour than black is written "{#rrggbb:text}". Spaces
// are not drawn, so they are not there.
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
