// Chart texts go through the text emission of every converted document, in
// the default sans face.
#include "convert/chart/chart_internal.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_emit.h"

namespace kavro::convert {

namespace {

TextRun run_of(const ChartText& style) {
  TextRun run;
  run.size = style.size;
  run.color = style.colour;
  run.bold = style.bold;
  return run;
}

}  // namespace

float chart_text_width(std::string_view text, const ChartText& style) { return measure_text(text, run_of(style)); }

std::string fit_chart_text(std::string_view text, const ChartText& style, float width) {
  return fit_text_to_width(text, run_of(style), width);
}

void emit_chart_text(std::string& content, fonts::FontSubsets& subsets, const ChartText& style, std::string_view text,
                     float x, float y) {
  emit_glyph_run(content, subsets, run_of(style), text, x, y);
}

}  // namespace kavro::convert
