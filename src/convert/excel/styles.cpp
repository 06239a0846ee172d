/*
 * Turns the workbook's style part into a flat list of cell styles that cells refer to by position.
 * One forward pass over the XML tokens feeds a reader that remembers which list it is in, gathers
 * fonts, fills and borders into tables, and resolves each cell format against them at once. Number
 * formats, fonts, fills and borders must therefore come before the cell formats that use them.
 * Numbers and names that cannot be read become defaults, not errors.
 */
#include "convert/excel/styles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "convert/excel/cells.h"
#include "convert/numbers/number_format.h"
#include "convert/ooxml/package.h"
#include "convert/ooxml/prefix.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

// The whole text must be digits after at most one plus sign: "+12" gives 12, while "12a", "-1",
// "++1", an empty text and a value past 64 bits give nothing.
std::optional<std::uint64_t> parse_sheet_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<float> parse_sheet_float(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", so the finite check keeps them out of sizes and
  // indents. An empty text already fails as an invalid number.
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A missing attribute counts as false here, unlike in flag_value.
bool is_true_attr(std::optional<std::string_view> value) { return value && (*value == "true" || *value == "1"); }

namespace {

constexpr std::size_t kMaxFormatCodeBytes = 255;

struct StyleFont {
  std::optional<Rgb> color;
  FontClass font_class = FontClass::sans;
  FontFamilyId family = 0;
  float size = 11;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

StyleFont default_font() {
  StyleFont font;
  font.family = intern_font_family("Calibri");
  return font;
}

// Width in points. A name outside the table, "none" among them, gives nothing, and the side then
// has no border at all. Dash patterns survive only as their width.
std::optional<float> border_width(std::optional<std::string_view> style) {
  if (!style) return std::nullopt;
  static const std::map<std::string_view, float, std::less<>> widths = {
      {"hair", 0.25F},         {"thin", 0.5F},
      {"dotted", 0.5F},        {"dashed", 0.5F},
      {"dashDot", 0.5F},       {"dashDotDot", 0.5F},
      {"medium", 1.0F},        {"mediumDashed", 1.0F},
      {"mediumDashDot", 1.0F}, {"mediumDashDotDot", 1.0F},
      {"slantDashDot", 1.0F},  {"double", 1.2F},
      {"thick", 1.5F}};
  const auto found = widths.find(*style);
  if (found == widths.end()) return std::nullopt;
  return found->second;
}

// The numbers index the four-sided border arrays, and the sheet drawing lists its lines in the
// same order, so both must change together.
int border_side(std::string_view name) {
  if (name == "left" || name == "start") return 0;
  if (name == "right" || name == "end") return 1;
  if (name == "top") return 2;
  if (name == "bottom") return 3;
  return -1;
}

// "general" and unknown names count as not given, which lets the drawing choose the side from the
// cell's content.
std::uint8_t horizontal_code(std::optional<std::string_view> value) {
  if (!value) return kHAlignNotGiven;
  if (*value == "left") return 0;
  if (*value == "center" || *value == "centerContinuous") return 1;
  if (*value == "right") return 2;
  if (*value == "justify" || *value == "distributed") return 3;
  return kHAlignNotGiven;
}

// 0 is top, 1 middle and 2 bottom; a missing or unknown value means bottom.
std::uint8_t vertical_code(std::optional<std::string_view> value) {
  if (!value) return 2;
  if (*value == "top") return 0;
  if (*value == "center" || *value == "justify" || *value == "distributed") return 1;
  return 2;
}

// The element's presence alone switches the property on: a bare b element is bold, and only val
// "0" or "false" turns it off.
bool flag_value(std::string_view attributes) {
  const auto val = xml_attr(attributes, "val");
  return !(val && (*val == "false" || *val == "0"));
}

// Other lists stay at none, so the xf elements of cellStyleXfs and the fonts of dxfs do not shift
// the indexes of the tables.
enum class Section : std::uint8_t { none, fonts, fills, borders, cell_xfs };

struct StylesReader {
  const ThemeColors& theme;
  const SheetLocale& locale;
  Section section = Section::none;
  StyleFont font;
  std::vector<StyleFont> fonts;
  std::optional<Rgb> fill;
  bool solid = false;
  std::vector<std::optional<Rgb>> fills;
  std::array<std::optional<CellBorder>, 4> border{};
  int open_side = -1;
  std::vector<std::array<std::optional<CellBorder>, 4>> borders;
  std::map<std::uint32_t, std::string> custom_formats;
  std::vector<CellStyle> styles;

  void number_format(std::string_view attributes) {
    const auto id = parse_sheet_unsigned(xml_attr(attributes, "numFmtId").value_or(""));
    const auto code = xml_attr(attributes, "formatCode");
    if (!id || *id > UINT32_MAX || !code) return;
    std::string text = xml_unescape(*code);
    // Measured in bytes after unescaping. A longer code is dropped, and its id then falls back to
    // the built-in lookup. A repeated id keeps the last code accepted.
    if (text.size() > kMaxFormatCodeBytes) return;
    custom_formats[static_cast<std::uint32_t>(*id)] = std::move(text);
  }

  void font_element(std::string_view name, std::string_view attributes) {
    if (name == "font") {
      font = default_font();
    } else if (name == "b") {
      font.bold = flag_value(attributes);
    } else if (name == "i") {
      font.italic = flag_value(attributes);
    } else if (name == "strike") {
      font.strike = flag_value(attributes);
    } else if (name == "u") {
      font.underline = xml_attr(attributes, "val") != std::optional<std::string_view>("none");
    } else if (name == "sz") {
      const auto size = parse_sheet_float(xml_attr(attributes, "val").value_or(""));
      // An unreadable size becomes 11 points; 0.5 is raised to 1 and 500 lowered to 409.
      font.size = size ? std::clamp(*size, 1.0F, 409.0F) : 11.0F;
    } else if (name == "name") {
      if (const auto val = xml_attr(attributes, "val")) {
        const std::string family = xml_unescape(*val);
        font.family = intern_font_family(family);
        font.font_class = font_name_class(family);
      }
    } else if (name == "color") {
      font.color = read_cell_color(attributes, theme);
    }
  }

  void fill_element(std::string_view name, std::string_view attributes) {
    if (name == "fill") {
      fill.reset();
      solid = false;
    } else if (name == "patternFill") {
      // Only solid patterns give a fill. Any other leaves it empty, yet it still takes its place
      // in the table.
      solid = xml_attr(attributes, "patternType") == std::optional<std::string_view>("solid");
    } else if (name == "fgColor" && solid) {
      fill = read_cell_color(attributes, theme);
    }
  }

  void border_element(std::string_view name, std::string_view attributes) {
    if (name == "border") {
      border = {};
      open_side = -1;
    } else if (const int side = border_side(name); side >= 0) {
      open_side = -1;
      if (const auto width = border_width(xml_attr(attributes, "style"))) {
        border[static_cast<std::size_t>(side)] = CellBorder{Rgb{}, *width};
        // Opened only once the side holds a border, which is what makes the dereference for its
        // color element valid. Until that colour arrives the line has the default one.
        open_side = side;
      }
    } else if (name == "color" && open_side >= 0) {
      if (const auto color = read_cell_color(attributes, theme)) {
        border[static_cast<std::size_t>(open_side)]->color = *color;
      }
    }
  }

  // Runs at the start of each xf and appends exactly one style, even if all its indexes are bad,
  // because cells find styles by position. A missing or unreadable index counts as 0.
  void cell_format(std::string_view attributes) {
    CellStyle style;
    const auto index = [&](std::string_view name) {
      return parse_sheet_unsigned(xml_attr(attributes, name).value_or("")).value_or(0);
    };
    const std::uint64_t format_id = index("numFmtId");
    const auto custom =
        format_id <= UINT32_MAX ? custom_formats.find(static_cast<std::uint32_t>(format_id)) : custom_formats.end();
    // A custom code wins over the built-in one of the same id. An id beyond 32 bits is passed as
    // UINT32_MAX, not truncated, so 4294967296 is not mistaken for 0.
    style.number_format =
        custom != custom_formats.end()
            ? custom->second
            : builtin_format_code(format_id <= UINT32_MAX ? static_cast<std::uint32_t>(format_id) : UINT32_MAX, locale);
    const std::uint64_t font_id = index("fontId");
    const StyleFont chosen = font_id < fonts.size() ? fonts[font_id] : default_font();
    style.font_color = chosen.color;
    style.font_class = chosen.font_class;
    style.font_family = chosen.family;
    style.font_size = chosen.size;
    style.bold = chosen.bold;
    style.italic = chosen.italic;
    style.underline = chosen.underline;
    style.strike = chosen.strike;
    if (const std::uint64_t fill_id = index("fillId"); fill_id < fills.size()) style.fill = fills[fill_id];
    if (const std::uint64_t border_id = index("borderId"); border_id < borders.size()) {
      style.borders = borders[border_id];
    }
    styles.push_back(std::move(style));
  }

  void alignment(std::string_view attributes) {
    // The alignment element sits inside its xf, whose style was appended at the start tag, so the
    // last style is the one to change.
    if (styles.empty()) return;
    CellStyle& style = styles.back();
    style.horizontal = horizontal_code(xml_attr(attributes, "horizontal"));
    style.vertical = vertical_code(xml_attr(attributes, "vertical"));
    style.wrap = is_true_attr(xml_attr(attributes, "wrapText"));
    // Any other reading order leaves the direction unset, and the text itself then decides it.
    if (const auto order = xml_attr(attributes, "readingOrder"); order == "1" || order == "2") {
      style.right_to_left = *order == "2";
    }
    const auto indent = parse_sheet_float(xml_attr(attributes, "indent").value_or(""));
    // Nine points a step, held between 0 and 300: 2 gives 18, 40 would give 360 and becomes 300.
    style.indent = indent ? std::clamp(*indent * 9.0F, 0.0F, 300.0F) : 0.0F;
  }

  void start(std::string_view name, std::string_view attributes) {
    if (name == "fonts") section = Section::fonts;
    if (name == "fills") section = Section::fills;
    if (name == "borders") section = Section::borders;
    if (name == "cellXfs") section = Section::cell_xfs;
    // Handled outside the switch because number formats have no section of their own.
    if (name == "numFmt") number_format(attributes);
    switch (section) {
      case Section::fonts:
        font_element(name, attributes);
        break;
      case Section::fills:
        fill_element(name, attributes);
        break;
      case Section::borders:
        border_element(name, attributes);
        break;
      case Section::cell_xfs:
        if (name == "xf") cell_format(attributes);
        if (name == "alignment") alignment(attributes);
        break;
      case Section::none:
        break;
    }
  }

  void end(std::string_view name) {
    if (name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs") {
      section = Section::none;
      return;
    }
    // Stored at the end tag, when the child elements have been read. Entries without any
    // properties are stored too, so that positions match the ids.
    if (section == Section::fonts && name == "font") fonts.push_back(font);
    if (section == Section::fills && name == "fill") fills.push_back(fill);
    // Closing the side keeps a later color element, such as a diagonal's, from recolouring it.
    if (section == Section::borders && border_side(name) >= 0) open_side = -1;
    if (section == Section::borders && name == "border") borders.push_back(border);
  }
};

}  // namespace

std::vector<CellStyle> parse_xlsx_styles(std::string text, const ThemeColors& theme, const SheetLocale& locale) {
  // Names are compared without a namespace prefix, so this must come before the tokens are read.
  text = strip_root_prefix(std::move(text));
  StylesReader reader{theme, locale};
  reader.font = default_font();
  for (const XmlToken& token : tokenize_xml(text)) {
    if (token.kind == XmlToken::Kind::start) reader.start(token.name, token.attributes);
    if (token.kind == XmlToken::Kind::end) reader.end(token.name);
  }
  return std::move(reader.styles);
}

std::vector<CellStyle> read_xlsx_styles(const OoxmlPackage& package, const ThemeColors& theme,
                                        const SheetLocale& locale) {
  auto text = read_part_text(package, "xl/styles.xml");
  // Without a readable style part the list is empty and no error is raised; the sheet drawing then
  // uses its fallback style for every cell.
  if (!text) return {};
  return parse_xlsx_styles(std::move(*text), theme, locale);
}

}  // namespace kavro::convert
