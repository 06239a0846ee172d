// Pieces of the chart drawing that its tests check on their own.
#pragma once

#include <string>
#include <string_view>

#include "convert/chart/chart.h"

namespace kavro::convert {

// The tick step of a value range: 1, 2, 2.5, 5 or 10 times a power of ten,
// at most five steps over the range.
double nice_step(double range);
// "1500", "-20", "0.25": whole numbers in full, others with at most two decimals.
std::string tick_label(double v);

// A chart text style: the default sans face, regular or bold.
struct ChartText {
  float size = 10;
  Rgb colour;
  bool bold = false;
};

float chart_text_width(std::string_view text, const ChartText& style);
// The longest prefix of whole characters that fits the width; no ellipsis.
std::string fit_chart_text(std::string_view text, const ChartText& style, float width);
// Baseline at y.
void emit_chart_text(std::string& content, fonts::FontSubsets& subsets, const ChartText& style, std::string_view text,
                     float x, float y);

}  // namespace kavro::convert
