#include "convert/pptx/text_style.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "convert/drawingml/color.h"
#include "convert/flow/labels.h"

namespace kavro::convert {
namespace {

// Modifiers read after a colour element, at most: a colour never has more.
constexpr std::size_t kColorModifierTokens = 40;
// Tokens after "a:bodyPr" searched for its autofit child.
constexpr std::size_t kAutofitLookahead = 8;

std::optional<float> scaled(std::string_view attrs, std::string_view name, double divisor, float lo, float hi) {
  const auto value = parse_number(xml_attr(attrs, name));
  if (!value) return std::nullopt;
  return std::clamp(static_cast<float>(*value / divisor), lo, hi);
}

bool is_start(const XmlToken& token, std::string_view name) {
  return token.kind == XmlToken::Kind::start && token.name == name;
}

bool is_end(const XmlToken& token, std::string_view name) {
  return token.kind == XmlToken::Kind::end && token.name == name;
}

// The index after the end tag that closes `element`, nesting counted.
std::size_t skip_element(Tokens& tokens, std::size_t index, std::string_view element) {
  std::size_t depth = 1;
  for (; tokens.has(index); ++index) {
    tokens.release_before(index);
    if (is_start(tokens[index], element)) ++depth;
    if (is_end(tokens[index], element) && --depth == 0) return index + 1;
  }
  return index;
}

std::string symbol_bullet(std::string_view c) {
  if (c == "l") return "\u25CF";
  if (c == "n" || c == "\u00A7") return "\u25AA";
  if (c == "o") return "\u25A1";
  if (c == "p") return "\u25A0";
  if (c == "q") return "\u274F";
  if (c == "s" || c == "u") return "\u25C6";
  if (c == "v") return "\u2756";
  if (c == "\u00D8") return "\u27A2";
  if (c == "\u00FC") return "\u2713";
  if (c == "\u00E0") return "\u2192";
  return "\u2022";
}

std::uint32_t start_number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return 1;
  std::string_view digits = *text;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return 1;
  return value;
}

template <typename T>
void take(std::optional<T>& into, const std::optional<T>& over) {
  if (over) into = over;
}

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<Rgb> read_color_with_modifiers(Tokens& tokens, std::size_t index, const ThemeColors& theme) {
  if (!tokens.has(index) || tokens[index].kind != XmlToken::Kind::start) return std::nullopt;
  const XmlToken element = tokens[index];
  auto color = read_drawing_color(element.name, element.attributes, theme);
  if (!color) return std::nullopt;
  for (std::size_t i = index + 1; i < index + 1 + kColorModifierTokens && tokens.has(i); ++i) {
    if (is_end(tokens[i], element.name)) break;
    if (tokens[i].kind == XmlToken::Kind::start) apply_color_modifier(tokens[i].name, tokens[i].attributes, *color);
  }
  return color;
}

void read_paragraph_attrs(std::string_view attrs, ListLevel& level) {
  if (const auto algn = xml_attr(attrs, "algn")) {
    level.alignment = *algn == "r" ? 2 : *algn == "ctr" ? 1 : (*algn == "just" || *algn == "dist") ? 3 : 0;
  }
  if (const auto rtl = xml_attr(attrs, "rtl")) level.right_to_left = *rtl == "1" || *rtl == "true";
  take(level.margin_left, scaled(attrs, "marL", 12700, 0, 2000));
  take(level.indent, scaled(attrs, "indent", 12700, -2000, 2000));
}

void read_run_attrs(std::string_view attrs, ListLevel& level) {
  take(level.size, scaled(attrs, "sz", 100, 1, 400));
  if (const auto b = xml_attr(attrs, "b")) level.bold = *b == "1" || *b == "true";
  if (const auto i = xml_attr(attrs, "i")) level.italic = *i == "1" || *i == "true";
  if (const auto u = xml_attr(attrs, "u"))
    level.underline = *u == "none" ? 0 : (*u == "dbl" || *u == "wavyDbl") ? 2 : 1;
  if (const auto s = xml_attr(attrs, "strike")) level.strike = *s != "noStrike";
  if (const auto c = xml_attr(attrs, "cap")) level.caps = *c == "all";
}

std::size_t read_run_children(Tokens& tokens, std::size_t index, std::string_view element, ListLevel& level,
                              const ThemeContext& theme) {
  bool in_fill = false;
  while (tokens.has(index)) {
    tokens.release_before(index);
    const XmlToken token = tokens[index];
    if (is_end(token, element)) return index + 1;
    if (token.kind == XmlToken::Kind::end && token.name == "a:solidFill") in_fill = false;
    if (token.kind != XmlToken::Kind::start) {
      ++index;
      continue;
    }
    if (token.name == "a:solidFill") {
      in_fill = true;
    } else if (in_fill && is_drawing_color(token.name)) {
      take(level.color, read_color_with_modifiers(tokens, index, theme.colors));
      in_fill = false;
    } else if (token.name == "a:ln" || token.name == "a:uFill" || token.name == "a:highlight" ||
               token.name == "a:effectLst" || token.name == "a:hlinkClick") {
      index = skip_element(tokens, index + 1, token.name);
      continue;
    } else if (token.name == "a:latin") {
      if (const auto face = xml_attr(token.attributes, "typeface")) {
        if (face->starts_with("+mj"))
          level.typeface = Typeface{theme.fonts.major_class, theme.fonts.major_family};
        else if (face->starts_with("+mn"))
          level.typeface = Typeface{theme.fonts.minor_class, theme.fonts.minor_family};
        else {
          const std::string name = xml_unescape(*face);
          level.typeface = Typeface{font_name_class(name), intern_font_family(name)};
        }
      }
    }
    ++index;
  }
  return index;
}

std::size_t read_text_paragraph_props(Tokens& tokens, std::size_t index, std::string_view element, ListLevel& level,
                                      const ThemeContext& theme) {
  enum class Spacing : std::uint8_t { none, line, before, after };
  Spacing context = Spacing::none;
  bool symbol_font = false;
  while (tokens.has(index)) {
    tokens.release_before(index);
    const XmlToken token = tokens[index];
    if (is_end(token, element)) {
      ++index;
      break;
    }
    if (token.kind == XmlToken::Kind::end) {
      if (token.name == "a:lnSpc" || token.name == "a:spcBef" || token.name == "a:spcAft") context = Spacing::none;
      ++index;
      continue;
    }
    if (token.kind != XmlToken::Kind::start) {
      ++index;
      continue;
    }
    const std::string_view name = token.name;
    const std::string_view attrs = token.attributes;
    if (name == "a:lnSpc") {
      context = Spacing::line;
    } else if (name == "a:spcBef") {
      context = Spacing::before;
    } else if (name == "a:spcAft") {
      context = Spacing::after;
    } else if (name == "a:spcPts") {
      const auto p = scaled(attrs, "val", 100, 0, 400);
      if (context == Spacing::line) level.line_spacing = p ? std::optional<float>(-*p) : std::nullopt;
      if (context == Spacing::before) level.space_before = p;
      if (context == Spacing::after) level.space_after = p;
    } else if (name == "a:spcPct") {
      const auto v = parse_number(xml_attr(attrs, "val"));
      const auto f = v ? std::optional<float>(static_cast<float>(*v / 100000.0)) : std::nullopt;
      if (context == Spacing::line) level.line_spacing = f ? std::optional<float>(std::clamp(*f, 0.3f, 5.0f)) : f;
      if (context == Spacing::before) level.space_before = f ? std::optional<float>(-*f) : f;
      if (context == Spacing::after) level.space_after = f ? std::optional<float>(-*f) : f;
    } else if (name == "a:buNone") {
      level.bullet = Bullet{Bullet::Kind::none, {}, 1};
    } else if (name == "a:buChar") {
      const auto c = xml_attr(attrs, "char");
      level.bullet = Bullet{Bullet::Kind::character, c ? xml_unescape(*c) : std::string("\u2022"), 1};
    } else if (name == "a:buAutoNum") {
      const auto type = xml_attr(attrs, "type");
      level.bullet = Bullet{Bullet::Kind::auto_number, type ? std::string(*type) : std::string("arabicPeriod"),
                            start_number(xml_attr(attrs, "startAt"))};
    } else if (name == "a:buFont") {
      const auto face = xml_attr(attrs, "typeface");
      std::string lower(face.value_or(""));
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      symbol_font = lower.find("wingdings") != std::string::npos;
    } else if (name == "a:buClr") {
      for (std::size_t i = index + 1; i < index + 4 && tokens.has(i); ++i) {
        if (tokens[i].kind == XmlToken::Kind::start && is_drawing_color(tokens[i].name)) {
          take(level.bullet_color, read_color_with_modifiers(tokens, i, theme.colors));
          break;
        }
      }
    } else if (name == "a:buSzPct") {
      level.bullet_size = scaled(attrs, "val", 100000, 0.25f, 4);
    } else if (name == "a:defRPr" || name == "a:rPr") {
      read_run_attrs(attrs, level);
      index = read_run_children(tokens, index + 1, name, level, theme);
      continue;
    }
    ++index;
  }
  if (symbol_font && level.bullet.kind == Bullet::Kind::character) level.bullet.text = symbol_bullet(level.bullet.text);
  return index;
}

std::size_t read_list_style(Tokens& tokens, std::size_t index, std::string_view element, ListStyle& out,
                            const ThemeContext& theme) {
  ListLevel defaults;
  ListStyle levels{};
  while (tokens.has(index)) {
    tokens.release_before(index);
    const XmlToken token = tokens[index];
    if (is_end(token, element)) {
      ++index;
      break;
    }
    if (token.kind == XmlToken::Kind::start) {
      ListLevel* target = nullptr;
      if (token.name == "a:defPPr") {
        target = &defaults;
      } else if (token.name.starts_with("a:lvl") && token.name.ends_with("pPr") && token.name.size() >= 8) {
        const std::string_view digits = token.name.substr(5, token.name.size() - 8);
        std::uint32_t n = start_number(digits);
        if (digits.empty()) n = 1;
        target = &levels[std::clamp<std::uint32_t>(n, 1, 9) - 1];
      }
      if (target) {
        read_paragraph_attrs(token.attributes, *target);
        index = read_text_paragraph_props(tokens, index + 1, token.name, *target, theme);
        continue;
      }
    }
    ++index;
  }
  for (ListLevel& level : levels) level = merge_list_level(defaults, level);
  out = levels;
  return index;
}

void read_body_properties(Tokens& tokens, std::size_t index, BodyProperties& body) {
  if (!tokens.has(index)) return;
  const std::string_view attrs = tokens[index].attributes;
  if (const auto anchor = xml_attr(attrs, "anchor")) body.anchor = *anchor == "b" ? 2 : *anchor == "ctr" ? 1 : 0;
  take(body.inset_left, scaled(attrs, "lIns", 12700, 0, 500));
  take(body.inset_top, scaled(attrs, "tIns", 12700, 0, 500));
  take(body.inset_right, scaled(attrs, "rIns", 12700, 0, 500));
  take(body.inset_bottom, scaled(attrs, "bIns", 12700, 0, 500));
  for (std::size_t i = index + 1; i < index + 1 + kAutofitLookahead && tokens.has(i); ++i) {
    if (is_end(tokens[i], "a:bodyPr")) break;
    if (!is_start(tokens[i], "a:normAutofit")) continue;
    Autofit fit;
    if (const auto scale = parse_number(xml_attr(tokens[i].attributes, "fontScale"))) {
      const float s = static_cast<float>(*scale / 100000.0);
      fit.font_scale = s > 1 ? 1 : std::max(s, 0.1f);
    }
    if (const auto reduction = parse_number(xml_attr(tokens[i].attributes, "lnSpcReduction")))
      fit.line_reduction = std::clamp(static_cast<float>(*reduction / 100000.0), 0.0f, 0.9f);
    body.autofit = fit;
    break;
  }
}

ListLevel merge_list_level(const ListLevel& base, const ListLevel& over) {
  ListLevel out = base;
  if (over.bullet.kind != Bullet::Kind::unset) out.bullet = over.bullet;
  take(out.size, over.size);
  take(out.color, over.color);
  take(out.bullet_color, over.bullet_color);
  take(out.bullet_size, over.bullet_size);
  take(out.margin_left, over.margin_left);
  take(out.indent, over.indent);
  take(out.space_before, over.space_before);
  take(out.space_after, over.space_after);
  take(out.line_spacing, over.line_spacing);
  take(out.typeface, over.typeface);
  take(out.bold, over.bold);
  take(out.italic, over.italic);
  take(out.underline, over.underline);
  take(out.strike, over.strike);
  take(out.caps, over.caps);
  take(out.alignment, over.alignment);
  take(out.right_to_left, over.right_to_left);
  return out;
}

TextBodyStyle merge_text_body_style(const TextBodyStyle& base, const TextBodyStyle& over) {
  TextBodyStyle out;
  for (std::size_t i = 0; i < out.levels.size(); ++i) out.levels[i] = merge_list_level(base.levels[i], over.levels[i]);
  out.body = base.body;
  take(out.body.inset_left, over.body.inset_left);
  take(out.body.inset_top, over.body.inset_top);
  take(out.body.inset_right, over.body.inset_right);
  take(out.body.inset_bottom, over.body.inset_bottom);
  take(out.body.autofit, over.body.autofit);
  take(out.body.anchor, over.body.anchor);
  return out;
}

TextBodyStyle text_body_style_from_list(const ListStyle& list) { return TextBodyStyle{list, {}}; }

std::string auto_number_label(std::uint32_t number, std::string_view scheme) {
  const std::string_view prefix = scheme.substr(0, std::min<std::size_t>(7, scheme.size()));
  std::string text;
  if (prefix == "alphaLc")
    text = letter_label(number);
  else if (prefix == "alphaUc")
    text = ascii_upper(letter_label(number));
  else if (prefix == "romanLc")
    text = roman_label(number);
  else if (prefix == "romanUc")
    text = ascii_upper(roman_label(number));
  else
    text = std::to_string(number);
  if (scheme.ends_with("ParenBoth")) return "(" + text + ")";
  if (scheme.ends_with("ParenR")) return text + ")";
  if (scheme.ends_with("Plain")) return text;
  return text + ".";
}

}  // namespace kavro::convert
