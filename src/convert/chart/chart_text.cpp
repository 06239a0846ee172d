// Chart texts in the standard sans font.
#include <charconv>
#include <vector>

#include "base/utf8.h"
#include "convert/chart/chart_internal.h"
#include "fonts/winansi.h"

namespace kavro::convert {

namespace {

std::string shortest(float v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  return r.ec == std::errc{} ? std::string(text, r.ptr) : std::string("0");
}

}  // namespace

float chart_text_width(std::string_view text, const ChartText& style) {
  return fonts::text_width(text, fonts::kFamilyHelvetica, style.bold, false, style.size);
}

std::string fit_chart_text(std::string_view text, const ChartText& style, float width) {
  if (chart_text_width(text, style) <= width) return std::string(text);
  if (text.empty()) return {};
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < text.size();) {
    pos += base::decode_utf8(text, pos).length;
    ends.push_back(pos);
  }
  std::size_t low = 0;
  std::size_t high = ends.size();
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (chart_text_width(text.substr(0, ends[mid - 1]), style) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low == 0 ? std::string() : std::string(text.substr(0, ends[low - 1]));
}

void emit_chart_text(std::string& content, fonts::FontSubsets& subsets, const ChartText& style, std::string_view text,
                     float x, float y) {
  (void)subsets;
  content += "BT /F";
  content += style.bold ? "2 " : "1 ";
  content += shortest(style.size) + " Tf " + shortest(style.colour.r) + " " + shortest(style.colour.g) + " " +
             shortest(style.colour.b) + " rg " + shortest(x) + " " + shortest(y) + " Td (";
  content += fonts::escape_literal_string(text);
  content += ") Tj ET\n";
}

}  // namespace kavro::convert
