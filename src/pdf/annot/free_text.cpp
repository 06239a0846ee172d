/*
 * Turns a text item into the content stream, bounding box, cleaned text and default appearance
 * string of a free text annotation. lay_out_free_text cleans and splits the text, then takes one
 * of two paths: a standard font written as literal strings, or registry fonts, where shape_lines
 * shapes the runs and draw_registry_lines places those same glyphs. Both paths draw in a local
 * space whose origin is the box's top left corner, with the lines at negative y, under one matrix
 * that places and turns the box. The draw functions write the Q that closes the q opened by
 * lay_out_free_text.
 */
#include "pdf/annot/free_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/winansi.h"

namespace kavro::pdf {
namespace {

constexpr Rgb kTextColor{0.07F, 0.07F, 0.07F};
constexpr Rgb kBackground{1, 1, 1};
constexpr float kDefaultSize = 12;
constexpr std::size_t kMaxFontName = 100;
constexpr float kItalicSlant = 0.21F;

struct StandardFace {
  std::uint8_t family;
  const char* names[4];  // regular, bold, italic, bold italic
};
constexpr StandardFace kHelveticaFace{fonts::kFamilyHelvetica,
                                      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}};
constexpr StandardFace kTimesFace{fonts::kFamilyTimes,
                                  {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"}};
constexpr StandardFace kCourierFace{fonts::kFamilyCourier,
                                    {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}};

// Any name but "times" and "cour", the empty one included, gives Helvetica. The registry path
// makes no use of the result.
const StandardFace& standard_face(std::string_view font) {
  if (font == "times") return kTimesFace;
  if (font == "cour") return kCourierFace;
  return kHelveticaFace;
}

// Returns at least one line, so callers may read lines[0] and take the maximum of the widths. A
// final line feed gives an empty last line: "a\n" becomes "a" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// A registry run shaped once, for both its width and its drawing.
struct ShapedRun {
  // The registry index, which also names the font resource: index 3 is selected as /U3.
  std::size_t font;
  std::vector<fonts::ShapedGlyph> glyphs;
};

// A glyph's id in the subsets and its place in the box's local space; its character code is looked
// up later from font and id.
struct Placed {
  std::size_t font;
  std::uint16_t id;
  float x, y;
};

// Four upper-case hexadecimal digits.
std::string hex4(std::uint16_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  // Fills from the right, lowest four bits first: 0x1A2F puts F in place 3, then 2, A and 1 before
  // it.
  for (std::size_t i = 0; i < 4; ++i) out[3 - i] = kDigits[(code >> (4 * i)) & 0xF];
  return out;
}

}  // namespace

// Tabs and carriage returns are below U+0020 and go, so CR LF leaves one line feed. Dropped
// characters don't count against the limit, but kept line feeds do.
std::string free_text_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < limit;) {
    const base::Utf8Char c = base::decode_utf8(text, i);
    if (c.code == '\n' || (c.code >= 0x20 && !(c.code >= 0x7F && c.code <= 0x9F))) {
      if (c.valid) {
        out.append(text.substr(i, c.length));
      } else {
        // Malformed bytes are replaced rather than copied, so they can't reach the result.
        base::append_utf8(out, base::kReplacementCharacter);
      }
      ++kept;
    }
    i += c.length;
  }
  return out;
}

namespace {

// Each line's runs in registry fonts, shaped once into `shaped`; the lines'
// widths in points at `size`.
std::vector<float> shape_lines(const std::vector<std::string>& lines, std::string_view font, const ipc::ann::Tx& tx,
                               float size, fonts::FontRegistry& registry, std::vector<std::vector<ShapedRun>>& shaped) {
  std::vector<float> widths;
  // If neither the asked font nor the fallback resolves, the runs are split with no requested
  // font.
  std::optional<std::size_t> requested = registry.resolve_font(font, tx.bold, tx.italic);
  if (!requested) requested = registry.resolve_font("dejavusans", tx.bold, tx.italic);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float advance = 0;
    for (auto& run : registry.split_font_runs(lines[i], requested, tx.bold, tx.italic)) {
      // A run without a font adds neither width nor glyphs, so the text after it closes up.
      if (!run.font) continue;
      ShapedRun r{*run.font, registry.shape_run(*run.font, run.text)};
      for (const auto& g : r.glyphs) advance += g.x_advance;
      // The caller must have sized `shaped` to one entry per line.
      shaped[i].push_back(std::move(r));
    }
    // Advances are in thousandths of the font size: 2500 at size 12 makes 30 points.
    widths.push_back(advance * size / 1000);
  }
  return widths;
}

// The first line starts at (2, -(s + 1)) and T* then goes down by the leading set with TL. At size
// 12 the leading is 15, so the baselines lie at -13, -28, -43.
void draw_standard_lines(Content& c, const std::vector<std::string>& lines, float s, const Rgb& color) {
  c.raw("BT /F1 ").num(s).raw("Tf ").color(color).raw("rg ").num(1.25F * s).raw("TL 2 ");
  c.num(-(s + 1)).raw("Td (").raw(fonts::escape_literal_string(lines[0])).raw(") Tj");
  for (std::size_t i = 1; i < lines.size(); ++i) c.raw(" T* (").raw(fonts::escape_literal_string(lines[i])).raw(") Tj");
  c.raw(" ET Q");
}

// Every glyph is recorded before any is written: the codes come from the
// finished subsets, which `out` keeps for embedding. A face without the
// asked weight or slant is made bold by stroking and slanted by its matrix.
void draw_registry_lines(Content& c, FreeTextDrawing& out, const std::vector<std::vector<ShapedRun>>& shaped,
                         const ipc::ann::Tx& tx, float s, const Rgb& color, fonts::FontRegistry& registry) {
  fonts::FontSubsets subsets;
  std::vector<std::vector<std::vector<Placed>>> placed(shaped.size());
  for (std::size_t i = 0; i < shaped.size(); ++i) {
    // Has to agree with the Td and TL values in draw_standard_lines, since both paths are drawn
    // into a box of the same height.
    const float baseline = -(s + 1) - 1.25F * s * static_cast<float>(i);
    float pen = 2;
    for (const auto& run : shaped[i]) {
      std::vector<Placed> glyphs;
      for (const auto& g : run.glyphs) {
        const std::uint16_t id = fonts::record_glyph(subsets, run.font, g);
        glyphs.push_back({run.font, id, pen + g.x_offset * s / 1000, baseline + g.y_offset * s / 1000});
        pen += g.x_advance * s / 1000;
      }
      placed[i].push_back(std::move(glyphs));
    }
  }
  out.registry_fonts = fonts::prepare_embedding(registry, subsets);
  for (std::size_t i = 0; i < shaped.size(); ++i) {
    for (std::size_t r = 0; r < shaped[i].size(); ++r) {
      const std::size_t index = shaped[i][r].font;
      const fonts::FontStyle own = registry.font_style(index).value_or(fonts::FontStyle{});
      const float slant = tx.italic && !own.italic ? kItalicSlant : 0;
      c.raw("BT /U").raw(std::to_string(index)).raw(" ").num(s).raw("Tf ");
      c.color(color).raw("rg ");
      if (tx.bold && !own.bold) {
        // Mode 2 fills and strokes the outlines; the stroke is 3 percent of the size, 0.36 at 12
        // points.
        c.color(color).raw("RG 2 Tr ").num(static_cast<float>(0.03 * double{s})).raw("w ");
      } else {
        // The rendering mode outlives ET, so a plain run after a stroked one must go back to
        // filling.
        c.raw("0 Tr ");
      }
      for (const auto& g : placed[i][r]) {
        const auto code = out.registry_fonts.code(g.font, g.id);
        // Glyphs carry absolute positions, so leaving one out doesn't move the others.
        if (!code) continue;
        c.raw("1 0 ").num(slant).raw("1 ").nums({g.x, g.y}).raw("Tm <").raw(hex4(*code)).raw("> Tj ");
      }
      c.raw("ET ");
    }
  }
  c.raw("Q");
}

}  // namespace

// Drops the item if its position is out of range or only white space is left after cleaning. An
// unusable size, colour or overlong font name gets a default instead.
std::optional<FreeTextDrawing> lay_out_free_text(const ipc::ann::Tx& tx, float ox, float top,
                                                 fonts::FontRegistry& registry) {
  if (!valid_position(tx.x) || !valid_position(tx.y)) return std::nullopt;
  FreeTextDrawing out;
  out.text = free_text_chars(tx.text, kMaxFreeTextChars);
  if (base::trim_white_space(out.text).empty()) return std::nullopt;

  const std::vector<std::string> lines = split_lines(out.text);
  // NaN fails both comparisons and so gets the default size too.
  const float s = tx.size >= 4 && tx.size <= 144 ? tx.size : kDefaultSize;
  const Rgb color = parse_hex_color(tx.color, kTextColor);
  const std::string_view font = tx.font.size() > kMaxFontName ? std::string_view("helv") : std::string_view(tx.font);
  const StandardFace& face = standard_face(font);
  // Adding 360 brings negative turns into 0..359, and the division rounds down to a quarter: -90
  // gives 3, 100 gives 1.
  const int quarter = static_cast<int>(((tx.rotate % 360) + 360) % 360) / 90;
  static constexpr float kCos[] = {1, 0, -1, 0};
  static constexpr float kSin[] = {0, 1, 0, -1};
  const float cos = kCos[quarter];
  const float sin = kSin[quarter];

  // One character outside WinAnsi sends the whole text to the registry fonts, even if a standard
  // font was asked for.
  const bool standard =
      (font == "helv" || font == "cour" || font == "times" || font.empty()) && fonts::winansi_encodable(out.text);

  std::vector<float> widths;
  std::vector<std::vector<ShapedRun>> shaped(lines.size());
  if (standard) {
    for (const auto& line : lines) widths.push_back(fonts::text_width(line, face.family, tx.bold, tx.italic, s));
  } else {
    widths = shape_lines(lines, font, tx, s, registry, shaped);
  }
  // Text starts 2 points in, which leaves 6 points after the widest line.
  const float w = 8 + *std::max_element(widths.begin(), widths.end());
  const float h = static_cast<float>(lines.size()) * s * 1.25F + 4;
  const float x = ox + tx.x;
  // Without a turn, this puts the first baseline, s + 1 below the box's top, exactly at top -
  // tx.y.
  const float t = top - tx.y + s + 1;

  Content c;
  // Local (1, 0) goes to (cos, -sin), so one quarter makes the lines run down the page: a
  // clockwise turn about the box's top left corner.
  c.raw("q ").nums({cos, -sin, sin, cos, x, t}).raw("cm ");
  if (!tx.bg.empty()) {
    const Rgb bg = parse_hex_color(tx.bg, kBackground);
    c.color(bg).raw("rg 0 ").nums({-h, w, h}).raw("re f ");
  }
  if (standard) {
    // Bold counts 1 and italic 2, in step with the order of the names; both together pick entry 3.
    out.standard_font = face.names[(tx.bold ? 1 : 0) + (tx.italic ? 2 : 0)];
    draw_standard_lines(c, lines, s, color);
  } else {
    draw_registry_lines(c, out, shaped, tx, s, color, registry);
  }
  out.content = c.take();

  // The box's corners taken through the same matrix as the content. The two must stay in step,
  // because the resulting rectangle is also the form's BBox and clips the drawing.
  const float corners[4][2] = {
      {x, t}, {x + w * cos, t - w * sin}, {x - h * sin, t - h * cos}, {x + w * cos - h * sin, t - w * sin - h * cos}};
  out.rect = {corners[0][0], corners[0][1], corners[0][0], corners[0][1]};
  for (const auto& [cx, cy] : corners) {
    out.rect = {std::min(out.rect[0], cx), std::min(out.rect[1], cy), std::max(out.rect[2], cx),
                std::max(out.rect[3], cy)};
  }
  out.appearance_string = Content().raw("/Helv ").num(s).raw("Tf ").color(color).raw("rg").take();
  return out;
}

}  // namespace kavro::pdf
