#include "pdf/glyph_text.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "base/utf8.h"
#include "fonts/registry.h"
#include "fonts/winansi.h"
#include "pdf/fixed_number.h"

namespace kavro::pdf {
namespace {

void append_hex(std::string& out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// What a character no font has advances: the "?" it used to be drawn as.
std::uint16_t missing_width(const GlyphStyle& style) {
  return static_cast<std::uint16_t>(
      std::lround(fonts::text_width("?", style.standard_family, style.bold, style.italic, 1000)));
}

// One box per character, consecutive codes of one Type3 font in one string.
float emit_missing(std::string& content, fonts::MissingGlyphs& missing, std::string_view text, const GlyphStyle& style,
                   std::string_view colour, float x, float y) {
  const std::uint16_t width = missing_width(style);
  float pen = x;
  std::optional<std::size_t> open_font;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    base::next_utf8(text, pos);
    const fonts::MissingCode code = fonts::record_missing(missing, text.substr(start, pos - start), width);
    if (open_font != code.font) {
      if (open_font) content += "> Tj ET\n";
      content += "BT /" + fonts::missing_font_name(code.font) + ' ' + shortest_number(style.size) + " Tf ";
      content += colour;
      content += " rg " + shortest_number(pen) + ' ' + shortest_number(y) + " Td <";
      open_font = code.font;
    }
    append_hex(content, code.code, 2);
    pen += static_cast<float>(width) * style.size / 1000.0f;
  }
  if (open_font) content += "> Tj ET\n";
  return pen;
}

float emit_run(std::string& content, fonts::FontSubsets& subsets, fonts::FontRegistry& registry, std::size_t index,
               std::string_view text, std::optional<bool> right_to_left, const GlyphStyle& style,
               std::string_view colour, float x, float y) {
  const fonts::FontStyle face = registry.font_style(index).value_or(fonts::FontStyle{});
  const std::string shear = style.italic && !face.italic ? "0.21" : "0";
  content += "q BT /U" + std::to_string(index) + ' ' + shortest_number(style.size) + " Tf ";
  content += colour;
  content += " rg ";
  if (style.bold && !face.bold) {
    content += colour;
    content += " RG 2 Tr " + shortest_number(0.03f * style.size) + " w ";
  }
  const std::vector<fonts::ShapedGlyph> glyphs = registry.shape_run(index, text, right_to_left);
  const bool backwards = style.logical_order && right_to_left.value_or(fonts::shapes_right_to_left(text));
  std::vector<float> pens;
  float pen = x;
  for (const fonts::ShapedGlyph& glyph : glyphs) {
    pens.push_back(pen);
    pen += glyph.x_advance * style.size / 1000.0f;
  }
  bool array_open = false;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const std::size_t i = backwards ? glyphs.size() - 1 - k : k;
    const fonts::ShapedGlyph& glyph = glyphs[i];
    const std::uint16_t id = fonts::record_glyph(subsets, index, glyph);
    if (backwards || std::fabs(glyph.x_offset) > 0.01f || std::fabs(glyph.y_offset) > 0.01f) {
      if (array_open) content += "] TJ ";
      array_open = false;
      content += "1 0 " + shear + " 1 " + fixed_number(pens[i] + glyph.x_offset * style.size / 1000.0f, 2) + ' ' +
                 fixed_number(y + glyph.y_offset * style.size / 1000.0f, 2) + " Tm <";
      append_hex(content, id, 4);
      content += "> Tj ";
    } else {
      if (!array_open) {
        content += "1 0 " + shear + " 1 " + fixed_number(pens[i], 2) + ' ' + fixed_number(y, 2) + " Tm [";
        array_open = true;
      }
      content += '<';
      append_hex(content, id, 4);
      content += '>';
      const float adjust = glyph.x_advance - glyph.width;
      if (std::fabs(adjust) > 0.05f) content += fixed_number(-adjust, 1);
    }
  }
  if (array_open) content += "] TJ ";
  content += "ET Q\n";
  return pen;
}

// A text read from right to left that needs several fonts: its runs stand
// from right to left and are shaped that way, so that a colon or a bracket
// drawn from another font than the letters beside it stands and faces as it
// reads. Nothing for any other text.
std::optional<bool> runs_right_to_left(std::string_view text, const std::vector<fonts::FontRun>& runs) {
  if (runs.size() > 1 && fonts::shapes_right_to_left(text)) return true;
  return std::nullopt;
}

}  // namespace

float glyph_text_width(std::string_view text, std::optional<std::size_t> preferred, const GlyphStyle& style) {
  float width = 0;
  const std::vector<fonts::FontRun> runs = fonts::split_font_runs(text, preferred, style.bold, style.italic);
  const std::optional<bool> right_to_left = runs_right_to_left(text, runs);
  for (const fonts::FontRun& piece : runs) {
    if (piece.font) {
      float advance = 0;
      for (const fonts::ShapedGlyph& glyph : fonts::shape_run(*piece.font, piece.text, right_to_left)) {
        advance += glyph.x_advance;
      }
      width += advance * style.size / 1000.0f;
    } else {
      width += static_cast<float>(base::utf8_char_count(piece.text) * missing_width(style)) * style.size / 1000.0f;
    }
  }
  return width;
}

void emit_glyph_text(std::string& content, fonts::FontSubsets& subsets, std::string_view text,
                     std::optional<std::size_t> preferred, const GlyphStyle& style, std::string_view colour, float x,
                     float y) {
  fonts::FontRegistry& registry = fonts::font_registry();
  const std::vector<fonts::FontRun> runs = registry.split_font_runs(text, preferred, style.bold, style.italic);
  const std::optional<bool> right_to_left = runs_right_to_left(text, runs);
  float pen = x;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const fonts::FontRun& piece = runs[right_to_left ? runs.size() - 1 - k : k];
    pen = piece.font
              ? emit_run(content, subsets, registry, *piece.font, piece.text, right_to_left, style, colour, pen, y)
              : emit_missing(content, subsets.missing, piece.text, style, colour, pen, y);
  }
}

std::string remap_glyph_codes(const std::string& content, const fonts::PreparedFonts& prepared) {
  std::string out;
  out.reserve(content.size());
  std::size_t pos = 0;
  for (std::size_t block = pos; (block = content.find("q BT /U", block)) != std::string::npos;) {
    if (block > 0 && content[block - 1] != '\n') {
      ++block;
      continue;
    }
    std::size_t digits = block + 7;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(content.data() + digits, content.data() + content.size(), index);
    const std::size_t block_end = content.find("ET Q", block);
    if (error != std::errc() || block_end == std::string::npos) break;
    digits = static_cast<std::size_t>(end - content.data());
    out.append(content, pos, digits - pos);
    for (std::size_t i = digits; i < block_end;) {
      if (content[i] == '<' && i + 5 < block_end && content[i + 5] == '>') {
        std::uint16_t id = 0;
        std::from_chars(content.data() + i + 1, content.data() + i + 5, id, 16);
        const std::optional<std::uint16_t> code = prepared.code(index, id);
        out += '<';
        append_hex(out, code.value_or(0), 4);
        out += '>';
        i += 6;
      } else {
        out += content[i++];
      }
    }
    pos = block_end;
    block = block_end;
  }
  out.append(content, pos);
  return out;
}

GlyphDrawing finish_glyph_text(const std::string& content, const fonts::FontSubsets& subsets) {
  GlyphDrawing out;
  out.prepared = fonts::prepare_embedding(fonts::font_registry(), subsets);
  out.content = remap_glyph_codes(content, out.prepared);
  out.missing = subsets.missing;
  return out;
}

}  // namespace kavro::pdf
