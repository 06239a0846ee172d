#include "pdf/annot/note_stamp.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/winansi.h"

namespace kavro::pdf {
namespace {

constexpr Rgb kNoteColor{1, 0.84F, 0.04F};
constexpr float kIconSize = 20;
constexpr float kStampHeight = 32;
constexpr float kStampTextSize = 14;

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) base::next_utf8(text, i);
  return count;
}

}  // namespace

std::optional<NoteDrawing> lay_out_note(const ipc::ann::Nt& note, float ox, float top) {
  if (!valid_position(note.x) || !valid_position(note.y)) return std::nullopt;
  NoteDrawing out;
  out.text = printable_prefix(note.text, kMaxNoteChars);
  if (out.text.empty()) return std::nullopt;
  out.color = parse_hex_color(note.color, kNoteColor);
  const float x = ox + note.x;
  const float b = top - note.y - kIconSize;
  Content c;
  c.color(out.color).raw("rg 0.25 0.22 0.1 RG 0.8 w ");
  c.nums({x + 0.5F, b + 6}).raw("m ").nums({x + 0.5F, b + 19.5F}).raw("l ");
  c.nums({x + 19.5F, b + 19.5F}).raw("l ").nums({x + 19.5F, b + 6}).raw("l ");
  c.nums({x + 9, b + 6}).raw("l ").nums({x + 5, b + 1}).raw("l ").nums({x + 6.5F, b + 6}).raw("l h B ");
  c.raw("0.25 0.22 0.1 RG 1 w ");
  c.nums({x + 4, b + 15}).raw("m ").nums({x + 15.5F, b + 15}).raw("l S ");
  c.nums({x + 4, b + 12}).raw("m ").nums({x + 15.5F, b + 12}).raw("l S ");
  c.nums({x + 4, b + 9}).raw("m ").nums({x + 11, b + 9}).raw("l S");
  out.content = c.take();
  out.rect = {x, b, x + kIconSize, b + kIconSize};
  return out;
}

std::optional<StampDrawing> lay_out_stamp(const ipc::ann::St& stamp, float ox, float top) {
  if (!valid_position(stamp.x) || !valid_position(stamp.y)) return std::nullopt;
  StampDrawing out;
  out.text = base::upper_case(printable_prefix(stamp.text, kMaxStampChars));
  if (out.text.empty()) return std::nullopt;
  // Written with exactly these digits.
  const std::string_view tone = stamp.tone == "ok"   ? "0.1 0.55 0.25"
                                : stamp.tone == "no" ? "0.8 0.15 0.15"
                                                     : "0.15 0.35 0.8";
  // The frame is as placed: ten points a character. Wide capitals (W, M, Æ)
  // would run past it and be clipped, so their line is squeezed to fit.
  const float room = 10 * static_cast<float>(count_chars(out.text));
  const bool standard = fonts::winansi_encodable(out.text);
  const GlyphStyle style{kStampTextSize, true, false, fonts::kFamilyHelvetica};
  const float drawn = standard ? fonts::text_width(out.text, fonts::kFamilyHelvetica, true, false, kStampTextSize)
                               : glyph_text_width(out.text, std::nullopt, style);
  out.width = room + 20;
  out.height = kStampHeight;
  Content c;
  c.raw("q ").raw(tone).raw(" RG 2 w 2 2 ").num(out.width - 4).raw("28 re S Q ");
  if (standard) {
    c.raw("BT /Hb 14 Tf ").raw(tone).raw(" rg ");
    if (drawn > room) c.num(100 * room / drawn).raw("Tz ");
    c.raw("10 10 Td (").raw(fonts::escape_literal_string(out.text)).raw(") Tj ET");
    out.content = c.take();
  } else {
    // The squeeze of a wide line scales the glyphs' places with them.
    c.raw("q ").num(drawn > room ? room / drawn : 1).raw("0 0 1 10 10 cm\n");
    std::string content = c.take();
    fonts::FontSubsets subsets;
    emit_glyph_text(content, subsets, out.text, std::nullopt, style, tone, 0, 0);
    content += "Q";
    GlyphDrawing glyphs = finish_glyph_text(content, subsets);
    out.content = std::move(glyphs.content);
    out.prepared = std::move(glyphs.prepared);
    out.missing = std::move(glyphs.missing);
  }
  const float x = ox + stamp.x;
  const float upper = top - stamp.y;
  out.rect = {x, upper - kStampHeight, x + out.width, upper};
  return out;
}

}  // namespace kavro::pdf
