// The text a font's codes show, read without drawing them: through the
// font's ToUnicode map; for a code it does not map, through the font's
// encoding (a simple font's Differences read as the characters their glyph
// names stand for, its other codes one character per byte, as WinAnsi where
// that is its encoding; a composite font's codes as UTF-16 where its
// encoding is Unicode). A code none of these tells is unreadable: what it
// draws cannot be known without the font program.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPDFObjectHandle;

namespace kavro::pdf {

// A ToUnicode map: character codes (their bytes) to text.
class UnicodeMap {
 public:
  explicit UnicodeMap(std::string_view cmap);
  bool empty() const { return codes_.empty(); }
  // The text of the code of 1 to 4 bytes that starts at `at`, the shortest
  // that the map has, and its length; nothing when none is mapped.
  std::optional<std::pair<std::string_view, std::size_t>> code_at(std::string_view bytes, std::size_t at) const;

 private:
  struct Operand;
  void chars(const std::vector<Operand>& pairs);
  void ranges(const std::vector<Operand>& items);

  std::map<std::string, std::string, std::less<>> codes_;
};

class FontText {
 public:
  // `font` is a font dictionary; anything else reads one character per byte.
  explicit FontText(const QPDFObjectHandle& font);

  struct Read {
    std::string text;  // UTF-8
    bool readable = true;
  };
  Read read(std::string_view bytes) const;

 private:
  UnicodeMap to_unicode_;
  bool composite_ = false;
  bool unicode_codes_ = false;  // a composite font whose codes are UTF-16
  // A simple font's codes: their text, or nothing where it cannot be told.
  std::array<std::optional<std::string>, 256> simple_;
};

}  // namespace kavro::pdf
