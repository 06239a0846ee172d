#include "pdf/glyph_names.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace kavro::pdf {
namespace {

struct Named {
  std::string_view name;
  char32_t c;
};

// The glyphs of the Latin character set of PDF's standard encodings that
// are neither plain letters nor letters named after their accent, and the
// Greek letters of symbol fonts.
constexpr Named kNames[] = {
    {"space", 0x20},
    {"exclam", 0x21},
    {"quotedbl", 0x22},
    {"numbersign", 0x23},
    {"dollar", 0x24},
    {"percent", 0x25},
    {"ampersand", 0x26},
    {"quotesingle", 0x27},
    {"parenleft", 0x28},
    {"parenright", 0x29},
    {"asterisk", 0x2A},
    {"plus", 0x2B},
    {"comma", 0x2C},
    {"hyphen", 0x2D},
    {"period", 0x2E},
    {"slash", 0x2F},
    {"zero", 0x30},
    {"one", 0x31},
    {"two", 0x32},
    {"three", 0x33},
    {"four", 0x34},
    {"five", 0x35},
    {"six", 0x36},
    {"seven", 0x37},
    {"eight", 0x38},
    {"nine", 0x39},
    {"colon", 0x3A},
    {"semicolon", 0x3B},
    {"less", 0x3C},
    {"equal", 0x3D},
    {"greater", 0x3E},
    {"question", 0x3F},
    {"at", 0x40},
    {"bracketleft", 0x5B},
    {"backslash", 0x5C},
    {"bracketright", 0x5D},
    {"asciicircum", 0x5E},
    {"underscore", 0x5F},
    {"grave", 0x60},
    {"braceleft", 0x7B},
    {"bar", 0x7C},
    {"braceright", 0x7D},
    {"asciitilde", 0x7E},
    {"nbspace", 0xA0},
    {"exclamdown", 0xA1},
    {"cent", 0xA2},
    {"sterling", 0xA3},
    {"currency", 0xA4},
    {"yen", 0xA5},
    {"brokenbar", 0xA6},
    {"section", 0xA7},
    {"dieresis", 0xA8},
    {"copyright", 0xA9},
    {"ordfeminine", 0xAA},
    {"guillemotleft", 0xAB},
    {"guillemetleft", 0xAB},
    {"logicalnot", 0xAC},
    {"sfthyphen", 0xAD},
    {"registered", 0xAE},
    {"macron", 0xAF},
    {"degree", 0xB0},
    {"plusminus", 0xB1},
    {"twosuperior", 0xB2},
    {"threesuperior", 0xB3},
    {"acute", 0xB4},
    {"mu", 0xB5},
    {"paragraph", 0xB6},
    {"periodcentered", 0xB7},
    {"cedilla", 0xB8},
    {"onesuperior", 0xB9},
    {"ordmasculine", 0xBA},
    {"guillemotright", 0xBB},
    {"guillemetright", 0xBB},
    {"onequarter", 0xBC},
    {"onehalf", 0xBD},
    {"threequarters", 0xBE},
    {"questiondown", 0xBF},
    {"AE", 0xC6},
    {"Eth", 0xD0},
    {"multiply", 0xD7},
    {"Oslash", 0xD8},
    {"Thorn", 0xDE},
    {"germandbls", 0xDF},
    {"ae", 0xE6},
    {"eth", 0xF0},
    {"divide", 0xF7},
    {"oslash", 0xF8},
    {"thorn", 0xFE},
    {"Dcroat", 0x110},
    {"dcroat", 0x111},
    {"Hbar", 0x126},
    {"hbar", 0x127},
    {"dotlessi", 0x131},
    {"IJ", 0x132},
    {"ij", 0x133},
    {"kgreenlandic", 0x138},
    {"Ldot", 0x13F},
    {"ldot", 0x140},
    {"Lslash", 0x141},
    {"lslash", 0x142},
    {"napostrophe", 0x149},
    {"Eng", 0x14A},
    {"eng", 0x14B},
    {"OE", 0x152},
    {"oe", 0x153},
    {"Tbar", 0x166},
    {"tbar", 0x167},
    {"longs", 0x17F},
    {"florin", 0x192},
    {"dotlessj", 0x237},
    {"circumflex", 0x2C6},
    {"caron", 0x2C7},
    {"breve", 0x2D8},
    {"dotaccent", 0x2D9},
    {"ring", 0x2DA},
    {"ogonek", 0x2DB},
    {"tilde", 0x2DC},
    {"hungarumlaut", 0x2DD},
    {"Alpha", 0x391},
    {"Beta", 0x392},
    {"Gamma", 0x393},
    {"Delta", 0x394},
    {"Epsilon", 0x395},
    {"Zeta", 0x396},
    {"Eta", 0x397},
    {"Theta", 0x398},
    {"Iota", 0x399},
    {"Kappa", 0x39A},
    {"Lambda", 0x39B},
    {"Mu", 0x39C},
    {"Nu", 0x39D},
    {"Xi", 0x39E},
    {"Omicron", 0x39F},
    {"Pi", 0x3A0},
    {"Rho", 0x3A1},
    {"Sigma", 0x3A3},
    {"Tau", 0x3A4},
    {"Upsilon", 0x3A5},
    {"Phi", 0x3A6},
    {"Chi", 0x3A7},
    {"Psi", 0x3A8},
    {"Omega", 0x3A9},
    {"alpha", 0x3B1},
    {"beta", 0x3B2},
    {"gamma", 0x3B3},
    {"delta", 0x3B4},
    {"epsilon", 0x3B5},
    {"zeta", 0x3B6},
    {"eta", 0x3B7},
    {"theta", 0x3B8},
    {"iota", 0x3B9},
    {"kappa", 0x3BA},
    {"lambda", 0x3BB},
    {"nu", 0x3BD},
    {"xi", 0x3BE},
    {"omicron", 0x3BF},
    {"pi", 0x3C0},
    {"rho", 0x3C1},
    {"sigma1", 0x3C2},
    {"sigma", 0x3C3},
    {"tau", 0x3C4},
    {"upsilon", 0x3C5},
    {"phi", 0x3C6},
    {"chi", 0x3C7},
    {"psi", 0x3C8},
    {"omega", 0x3C9},
    {"theta1", 0x3D1},
    {"Upsilon1", 0x3D2},
    {"phi1", 0x3D5},
    {"omega1", 0x3D6},
    {"endash", 0x2013},
    {"emdash", 0x2014},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quotedblbase", 0x201E},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"bullet", 0x2022},
    {"ellipsis", 0x2026},
    {"perthousand", 0x2030},
    {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A},
    {"fraction", 0x2044},
    {"Euro", 0x20AC},
    {"trademark", 0x2122},
    {"minus", 0x2212},
    {"ff", 0xFB00},
    {"fi", 0xFB01},
    {"fl", 0xFB02},
    {"ffi", 0xFB03},
    {"ffl", 0xFB04},
};

// Accents that name a letter after them, and the marks they are.
constexpr Named kAccents[] = {
    {"acute", 0x301}, {"grave", 0x300},       {"circumflex", 0x302}, {"tilde", 0x303},  {"macron", 0x304},
    {"breve", 0x306}, {"dotaccent", 0x307},   {"dieresis", 0x308},   {"ring", 0x30A},   {"hungarumlaut", 0x30B},
    {"caron", 0x30C}, {"commaaccent", 0x326}, {"cedilla", 0x327},    {"ogonek", 0x328},
};
// A comma accent that has no letter of its own below is a cedilla's shape.
constexpr char32_t kCedilla = 0x327;

const std::vector<Named>& sorted_names() {
  static const std::vector<Named> sorted = [] {
    std::vector<Named> out(std::begin(kNames), std::end(kNames));
    std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    return out;
  }();
  return sorted;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<char32_t> hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc{} || end != digits.data() + digits.size() || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

std::optional<std::u32string> component_text(std::string_view name) {
  if (name.size() == 1 && is_ascii_letter(name[0])) return std::u32string(1, static_cast<char32_t>(name[0]));
  const auto& names = sorted_names();
  const auto found = std::lower_bound(names.begin(), names.end(), name,
                                      [](const Named& entry, std::string_view key) { return entry.name < key; });
  if (found != names.end() && found->name == name) return std::u32string(1, found->c);
  if (name.starts_with("uni") && name.size() > 3 && (name.size() - 3) % 4 == 0) {
    std::u32string out;
    for (std::size_t at = 3; at < name.size(); at += 4) {
      const auto c = hex_value(name.substr(at, 4));
      if (!c || *c > 0xFFFF) break;
      out += *c;
    }
    if (out.size() == (name.size() - 3) / 4) return out;
  }
  if (name.starts_with('u') && name.size() >= 5 && name.size() <= 7) {
    if (const auto c = hex_value(name.substr(1))) return std::u32string(1, *c);
  }
  if (name.size() > 1 && is_ascii_letter(name[0])) {
    for (const Named& accent : kAccents) {
      if (name.substr(1) != accent.name) continue;
      const auto letter = static_cast<char32_t>(name[0]);
      auto composed = base::compose(letter, accent.c);
      if (!composed && accent.c == 0x326) composed = base::compose(letter, kCedilla);
      if (composed) return std::u32string(1, *composed);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u32string> glyph_name_text(std::string_view name) {
  name = name.substr(0, name.find('.'));
  std::u32string out;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t end = name.find('_', at);
    if (end == std::string_view::npos) end = name.size();
    auto part = component_text(name.substr(at, end - at));
    if (!part) return std::nullopt;
    out += *part;
    at = end + 1;
  }
  return out;
}

}  // namespace kavro::pdf
