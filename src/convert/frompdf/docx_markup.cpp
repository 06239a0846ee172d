/*
 * Turns a paragraph description into WordprocessingML text. docx_paragraph writes the paragraph
 * properties, then the label, then the text, which directed_runs cuts by reading direction before
 * docx_run writes each piece with its character properties. Nothing is kept between calls: each
 * function returns its markup as a string for its caller to append.
 */
#include "convert/frompdf/docx_markup.h"

#include <algorithm>

#include "base/bidi.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/frompdf/analysis.h"
#include "convert/frompdf/package.h"

namespace kavro::convert::frompdf {

std::string hex_colour(std::uint32_t colour) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  // Filled from the last digit back, so small values keep their leading zeros: 0xFF gives 0000FF.
  for (int i = 5; i >= 0; --i, colour >>= 4) out[static_cast<std::size_t>(i)] = kDigits[colour & 0xF];
  return out;
}

std::string docx_run(const ipc::Span& run, bool rtl) {
  std::string props = "<w:rPr>";
  if (!run.family.empty()) {
    const std::string family = xml_escape_text(run.family);
    props += "<w:rFonts w:ascii=\"" + family + "\" w:hAnsi=\"" + family + "\" w:cs=\"" + family + "\"/>";
  }
  if (run.bold) props += rtl ? "<w:b/><w:bCs/>" : "<w:b/>";
  if (run.italic) props += rtl ? "<w:i/><w:iCs/>" : "<w:i/>";
  props += "<w:color w:val=\"" + hex_colour(run.color & 0xFFFFFF) + "\"/>";
  // Word counts font sizes in half-points: 10.5 points become 21, and the clamp holds sizes
  // between 1 and 200 points.
  const std::string size = std::to_string(std::clamp(nearest_i32(run.size * 2.0f), 2, 400));
  props += "<w:sz w:val=\"" + size + "\"/>";
  if (rtl) props += "<w:szCs w:val=\"" + size + "\"/><w:rtl/>";
  props += "</w:rPr>";
  // Tabs, and page breaks ("\f") where a paragraph runs on over a page.
  std::string out;
  // Each mark ends a piece and gets a run of its own: "a\tb" gives three runs, while empty text
  // gives none.
  std::size_t start = 0;
  for (;;) {
    const std::size_t mark = run.text.find_first_of("\t\f", start);
    const std::string_view piece =
        std::string_view(run.text).substr(start, mark == std::string::npos ? std::string::npos : mark - start);
    if (!piece.empty())
      out += "<w:r>" + props + "<w:t xml:space=\"preserve\">" + xml_escape_text(piece) + "</w:t></w:r>";
    if (mark == std::string::npos) break;
    out +=
        run.text[mark] == '\t' ? "<w:r>" + props + "<w:tab/></w:r>" : std::string("<w:r><w:br w:type=\"page\"/></w:r>");
    start = mark + 1;
  }
  return out;
}

namespace {

// The runs cut where the text's direction changes, each piece written with
// it: a reader given a right-to-left stretch as one left-to-right run would
// set its spaces and punctuation on the wrong side.
std::string directed_runs(const std::vector<ipc::Span>& runs, bool rtl) {
  std::u32string text;
  for (const ipc::Span& run : runs) text += base::decode_utf8_lossy(run.text);
  if (!rtl && !base::has_right_to_left(text)) {
    std::string out;
    for (const ipc::Span& run : runs) out += docx_run(run);
    return out;
  }
  // Directions are worked out over the joined text, so a span's neighbours count; `at` is where
  // the current span starts in it. Both passes decode span by span, which keeps the indices in
  // step.
  const std::vector<bool> turned = base::right_to_left_characters(text, rtl);
  std::string out;
  std::size_t at = 0;
  for (const ipc::Span& run : runs) {
    const std::u32string chars = base::decode_utf8_lossy(run.text);
    ipc::Span piece = run;
    piece.text.clear();
    for (std::size_t i = 0; i < chars.size(); ++i) {
      base::append_utf8(piece.text, chars[i]);
      // The end of the span is tested first, so the look-ahead never reads past the last
      // character.
      if (i + 1 == chars.size() || turned[at + i + 1] != turned[at + i]) {
        out += docx_run(piece, turned[at + i]);
        piece.text.clear();
      }
    }
    at += chars.size();
  }
  return out;
}

}  // namespace

std::string docx_paragraph(const ParagraphMarkup& p) {
  std::string line;
  if (p.exact) {
    // Exact spacing is in twentieths of a point: a pitch of 14 gives 280.
    line = "w:line=\"" + std::to_string(std::clamp(nearest_i32(p.pitch * 20.0f), 40, 2000)) + "\" w:lineRule=\"exact\"";
  } else {
    // Automatic spacing is in 240ths of a line: a factor of 1.15 gives 276.
    line = "w:line=\"" + std::to_string(std::clamp(nearest_i32(p.line_factor * 240.0f), 180, 720)) +
           "\" w:lineRule=\"auto\"";
  }
  std::string indent;
  // A hanging indent wins over `first_line`, as Word takes only one of them. With indent 36 and
  // hanging 18, the first line starts at 18 points and the rest at 36.
  if (p.hanging > 0.5f) {
    indent = "<w:ind w:left=\"" + std::to_string(nearest_i32(p.indent * 20.0f)) + "\" w:hanging=\"" +
             std::to_string(nearest_i32(p.hanging * 20.0f)) + "\"/>";
  } else if (p.indent > 1 || p.first_line > 0.5f) {
    indent = "<w:ind w:left=\"" + std::to_string(nearest_i32(p.indent * 20.0f)) + "\"";
    if (p.first_line > 0.5f) indent += " w:firstLine=\"" + std::to_string(nearest_i32(p.first_line * 20.0f)) + "\"";
    indent += "/>";
  }
  static constexpr std::string_view kAlign[] = {"", "<w:jc w:val=\"center\"/>", "<w:jc w:val=\"right\"/>",
                                                "<w:jc w:val=\"both\"/>"};
  const std::string_view align = p.align >= 1 && p.align <= 3 ? kAlign[p.align] : "";
  const std::int32_t before = nearest_i32(std::min(400.0f, std::max(0.0f, p.space_before)) * 20.0f);
  // The schema fixes the order of these properties: page break, direction, spacing, indents,
  // alignment.
  std::string out = "<w:p><w:pPr>";
  if (p.page_break) out += "<w:pageBreakBefore/>";
  if (p.rtl) out += "<w:bidi/>";
  out += "<w:spacing w:before=\"" + std::to_string(before) + "\" w:after=\"0\" " + line + "/>" + indent;
  out += align;
  out += "</w:pPr>";
  if (p.label != nullptr && p.label->has_value()) {
    ipc::Span label = **p.label;
    // The tab carries the text after the label to the hanging indent.
    label.text = std::string(base::trim_white_space(label.text)) + "\t";
    out += docx_run(label);
  }
  if (p.runs != nullptr) out += directed_runs(*p.runs, p.rtl);
  out += "</w:p>";
  return out;
}

}  // namespace kavro::convert::frompdf
