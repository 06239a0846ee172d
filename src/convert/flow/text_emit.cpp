/*
 * Appends PDF text and line operators for runs to a content string. The widest path is
 * draw_text_in_box: it cuts a wrapped line where the direction changes, turns the alignment into a
 * shift or an extra gap, reorders the positions, and then writes spaces, glyphs and decorations
 * piece by piece. emit_glyph_run chooses between a literal string in a standard font and shaped
 * glyphs recorded in the subsets. No state is kept between calls, so the content's order is the
 * order of the calls.
 */
#include "convert/flow/text_emit.h"

#include <cmath>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/flow/bidi_words.h"
#include "convert/flow/run_fonts.h"
#include "fonts/registry.h"
#include "fonts/winansi.h"
#include "pdf/fixed_number.h"
#include "pdf/glyph_text.h"

namespace kavro::convert {
namespace {

// Leaves out the operator: callers add "rg" to fill text or "RG" to stroke a line.
void append_color(std::string& out, const Rgb& color) {
  out += shortest_number(color.r);
  out += ' ';
  out += shortest_number(color.g);
  out += ' ';
  out += shortest_number(color.b);
}

bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_letter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && base::is_alphabetic(c));
}

bool has_right_to_left(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_right_to_left(base::next_utf8(text, pos))) return true;
  }
  return false;
}

}  // namespace

std::string shortest_number(float value) { return pdf::shortest_number(value); }

std::string fixed_decimals(float value, int digits) { return pdf::fixed_number(value, digits); }

// Digits, spaces and punctuation are passed over, so "12) " before a Hebrew word still gives true;
// a text without letters gives false.
bool line_is_right_to_left(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::next_utf8(text, pos);
    if (is_letter(c)) return is_right_to_left(c);
  }
  return false;
}

// BT resets the text matrix, so Td takes x and y as a position and not as a step from earlier
// text.
void emit_standard_text(std::string& content, const TextRun& run, std::string_view text, float x, float y) {
  content += "BT /F";
  content += std::to_string(standard_font_number(run));
  content += ' ';
  content += shortest_number(run.size);
  content += " Tf ";
  append_color(content, run.color);
  content += " rg ";
  content += shortest_number(x);
  content += ' ';
  content += shortest_number(y);
  content += " Td (";
  content += fonts::escape_literal_string(text);
  content += ") Tj ET\n";
}

void emit_glyph_run(std::string& content, fonts::FontSubsets& subsets, const TextRun& run, std::string_view text,
                    float x, float y) {
  if (text.empty()) return;
  const ResolvedFont font = resolve_run_font(run.family, run.bold, run.italic);
  std::optional<std::size_t> preferred;
  if (font.standard) {
    // One character outside WinAnsi sends the whole text, not just that character, to the fallback
    // font.
    if (fonts::winansi_encodable(text)) {
      emit_standard_text(content, run, text, x, y);
      return;
    }
    preferred = resolve_font_with_fallback(run);
  } else {
    preferred = font.index;
  }
  std::string colour;
  append_color(colour, run.color);
  pdf::emit_glyph_text(content, subsets, text, preferred, glyph_style(run), colour, x, y);
}

void emit_space_between(std::string& content, const TextRun& run, const PlacedText& last, const PlacedText& next,
                        float y) {
  if (!has_right_to_left(last.text) && !has_right_to_left(next.text)) return;
  // With the last word at 100 and the next at 60, 35 wide, the gap runs from 95 to 100 and the
  // space goes at 95. Words that touch or overlap get none.
  const bool leftwards = next.x < last.x;
  const float start = leftwards ? next.x + next.width : last.x + last.width;
  const float end = leftwards ? last.x : next.x;
  if (end > start) emit_standard_text(content, run, " ", start, y);
}

void draw_decoration_line(std::string& content, const TextRun& run, float x1, float x2, float y) {
  const float width = std::max(0.05f * run.size, 0.4f);
  append_color(content, run.color);
  content += " RG " + shortest_number(width) + " w " + shortest_number(x1) + ' ' + shortest_number(y) + " m " +
             shortest_number(x2) + ' ' + shortest_number(y) + " l S\n";
}

void draw_run_decorations(std::string& content, const TextRun& run, float x1, float x2, float y) {
  if (run.underline && run.double_underline) {
    // Two thinner strokes a stroke apart, around where a single one lies.
    TextRun thin = run;
    // The reduced size only thins the strokes; their place still follows run.size. At size 20 the
    // strokes are 0.6 thick and centred 1.8 and 3.0 below the baseline.
    thin.size = run.size * 0.6f;
    const float gap = std::max(0.05f * thin.size, 0.4f);
    draw_decoration_line(content, thin, x1, x2, y - 0.12f * run.size + gap);
    draw_decoration_line(content, thin, x1, x2, y - 0.12f * run.size - gap);
  } else if (run.underline) {
    draw_decoration_line(content, run, x1, x2, y - 0.12f * run.size);
  }
  if (run.strike) draw_decoration_line(content, run, x1, x2, y + 0.3f * run.size);
}

// Colour and size are not compared: the gap is drawn in those of the piece before it.
bool same_decorations(const TextRun& a, const TextRun& b) {
  return a.underline == b.underline && a.double_underline == b.double_underline && a.strike == b.strike;
}

// Binary search over the byte offsets where characters end, so a UTF-8 sequence is never split.
// `low` is the largest count of characters found to fit; 0 gives an empty string.
std::string fit_text_to_width(std::string_view text, const TextRun& run, float max_width) {
  if (measure_text(text, run) <= max_width) return std::string(text);
  if (text.empty()) return {};
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < text.size();) {
    pos += base::decode_utf8(text, pos).length;
    ends.push_back(pos);
  }
  std::size_t low = 0;
  std::size_t high = ends.size();
  while (low < high) {
    // Rounds up, or low = 3 and high = 4 would give mid = 3 again and never finish.
    const std::size_t mid = (low + high + 1) / 2;
    if (measure_text(text.substr(0, ends[mid - 1]), run) <= max_width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low == 0 ? std::string() : std::string(text.substr(0, ends[low - 1]));
}

void draw_text_in_box(std::string& content, fonts::FontSubsets& subsets, const BoxLine& given,
                      const std::vector<TextRun>& runs, std::uint8_t alignment, float left, float y, float box_width,
                      std::optional<bool> right_to_left) {
  std::string joined;
  for (const BoxPiece& piece : given.pieces) joined += piece.text;
  // The box's direction, else that of its first letter.
  const bool rtl = right_to_left.value_or(line_is_right_to_left(joined));
  // Only the pieces are replaced; width and `last` stay those of the given line, which the
  // alignment below reads.
  std::optional<BoxLine> cut;
  if (auto pieces = cut_at_direction_changes(given.pieces, runs, rtl)) {
    cut = given;
    cut->pieces = std::move(*pieces);
  }
  const BoxLine& line = cut ? *cut : given;
  std::size_t gaps = 0;
  for (const BoxPiece& piece : line.pieces) gaps += piece.space_before ? 1 : 0;
  float gap = 0;
  float shift = 0;
  const bool justified = gaps > 0 && alignment == 3 && !line.last;
  if (justified) {
    // A box of 200 with a line of 180 and four gaps widens each gap by 5. A line wider than the
    // box gets 0, not a negative gap.
    gap = std::max(0.0f, (box_width - line.width) / static_cast<float>(gaps));
  } else if (alignment == 2 || (alignment == 3 && rtl)) {
    // A justified paragraph's last line stands where its lines start.
    shift = std::max(0.0f, box_width - line.width);
  } else if (alignment == 1) {
    shift = std::max(0.0f, (box_width - line.width) * 0.5f);
  }
  if (line.pieces.empty()) return;
  std::vector<float> positions;
  std::size_t seen = 0;
  for (const BoxPiece& piece : line.pieces) {
    // Counts the piece's own gap too, so a word after the third gap moves by three times `gap`.
    seen += piece.space_before ? 1 : 0;
    positions.push_back(left + shift + piece.x + gap * static_cast<float>(seen));
  }
  // Until here the positions follow the order of the pieces from left to right. Entry i must still
  // belong to piece i afterwards, as the loop below reads both by one index.
  display_order(line.pieces, rtl, positions);
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    const BoxPiece& piece = line.pieces[i];
    const TextRun& run = runs[piece.run];
    if (i > 0 && piece.space_before) {
      const BoxPiece& last = line.pieces[i - 1];
      emit_space_between(content, run, {last.text, positions[i - 1], last.width},
                         {piece.text, positions[i], piece.width}, y);
    }
    emit_glyph_run(content, subsets, run, piece.text, positions[i], y);
    float span_end = positions[i] + piece.width;
    // Carries underline and strike-out across the space to the next word. In a right-to-left box
    // the next word normally stands further left, so each piece keeps to its own width.
    if (!rtl && i + 1 < line.pieces.size() && line.pieces[i + 1].space_before) {
      const TextRun& next = runs[line.pieces[i + 1].run];
      if (same_decorations(next, run)) span_end = positions[i + 1];
    }
    draw_run_decorations(content, run, positions[i], span_end, y);
  }
}

}  // namespace kavro::convert
