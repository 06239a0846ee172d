/*
 * Reads the fonts and colours of a theme part and parses hexadecimal colours. Each reader makes
 * one walk over the tokens and remembers the section it is in, so elements outside the font or
 * colour sections set nothing. A part that cannot be read gives the default fonts or an empty
 * colour map. The scheme reader checks a value with the strict is_hex_color before it calls the
 * lenient parse_rgb_hex, so a bad value leaves its slot out instead of black.
 */
#include "convert/ooxml/theme.h"

#include <charconv>

#include "convert/ooxml/package.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

float hex_pair(std::string_view pair) {
  // from_chars takes no plus sign, so it is dropped first: "+F" reads as 15.
  if (!pair.empty() && pair.front() == '+') pair.remove_prefix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  // A pair must be read to its end, so "1G" gives 0 and not 1. "80" gives 128/255, about 0.5.
  if (error != std::errc() || end != pair.data() + pair.size()) return 0;
  return static_cast<float>(value) / 255.0f;
}

}  // namespace

bool is_hex_color(std::string_view text) {
  if (text.size() != 6 && text.size() != 8) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Rgb parse_rgb_hex(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return {};
  }
  if (text.size() != 6 && text.size() != 8) return {};
  // The leading alpha pair is dropped: "FF336699" gives 0.2, 0.4 and 0.6.
  if (text.size() == 8) text.remove_prefix(2);
  return {hex_pair(text.substr(0, 2)), hex_pair(text.substr(2, 2)), hex_pair(text.substr(4, 2))};
}

ThemeFonts read_theme_fonts(const OoxmlPackage& package, std::string_view part) {
  ThemeFonts fonts;
  const std::optional<std::string> text = read_part_text(package, part);
  if (!text) return fonts;
  // The same a:latin element serves both sections, so the state decides which pair of fields it
  // fills.
  enum class In { none, major, minor } state = In::none;
  for (const XmlToken& token : tokenize_xml(*text)) {
    if (token.kind == XmlToken::Kind::end) {
      if (token.name == "a:majorFont" || token.name == "a:minorFont") state = In::none;
      continue;
    }
    if (token.kind != XmlToken::Kind::start) continue;
    if (token.name == "a:majorFont") {
      state = In::major;
    } else if (token.name == "a:minorFont") {
      state = In::minor;
    } else if (token.name == "a:latin") {
      // A missing typeface is treated as an empty name.
      const std::string_view typeface = xml_attr(token.attributes, "typeface").value_or("");
      const FontClass font_class = font_name_class(typeface);
      const FontFamilyId family = intern_font_family(typeface);
      if (state == In::major) {
        fonts.major_class = font_class;
        fonts.major_family = family;
      } else if (state == In::minor) {
        fonts.minor_class = font_class;
        fonts.minor_family = family;
      }
    }
  }
  return fonts;
}

ThemeColors read_theme_colors(const OoxmlPackage& package, std::string_view part) {
  ThemeColors colors;
  const std::optional<std::string> text = read_part_text(package, part);
  if (!text) return colors;
  bool in_scheme = false;
  // The slot that waits for its colour, empty once a colour has been taken for it.
  std::string slot;
  for (const XmlToken& token : tokenize_xml(*text)) {
    if (token.kind == XmlToken::Kind::end) {
      if (token.name == "a:clrScheme") in_scheme = false;
      continue;
    }
    if (token.kind != XmlToken::Kind::start) continue;
    if (token.name == "a:clrScheme") {
      in_scheme = true;
      continue;
    }
    if (!in_scheme) continue;
    const std::string_view name = token.name;
    // Elements whose names do not end in "Clr" name the slot: "a:dk1" gives "dk1".
    if (name.starts_with("a:") && !name.ends_with("Clr")) {
      slot = std::string(name.substr(2));
      continue;
    }
    std::optional<std::string_view> value;
    if (name == "a:srgbClr") {
      value = xml_attr(token.attributes, "val");
    } else if (name == "a:sysClr") {
      // The val of a system colour is a name; its last computed RGB value stands in lastClr.
      value = xml_attr(token.attributes, "lastClr");
    } else {
      continue;
    }
    if (value && is_hex_color(*value) && !slot.empty()) colors[slot] = parse_rgb_hex(*value);
    // Cleared even when the value was unusable, so a second colour before the next slot name is
    // not taken.
    slot.clear();
  }
  // Done after the walk, when the source slots have been read. A source that is absent gives no
  // alias.
  for (const auto& [alias, source] : {std::pair{"tx1", "dk1"}, {"bg1", "lt1"}, {"tx2", "dk2"}, {"bg2", "lt2"}}) {
    const auto found = colors.find(std::string_view(source));
    if (found != colors.end()) colors[alias] = found->second;
  }
  return colors;
}

}  // namespace kavro::convert
