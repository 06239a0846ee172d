// A stretch of text with one formatting, as every converted document hands
// text to measurement, line breaking and emission.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/common/font_family.h"
#include "convert/ooxml/rgb.h"

namespace kavro::convert {

// Characters with a meaning inside run text.
inline constexpr char32_t kPageNumberMark = 0xE000;
inline constexpr char32_t kPageCountMark = 0xE001;

struct TextRun {
  std::string text;  // UTF-8; may hold tab, line feed, U+000B, U+000C, U+2011, U+E000, U+E001
  std::optional<Rgb> highlight;
  float size = 10;  // points, after superscript and subscript reduction
  Rgb color;
  float rise = 0;  // points, upward
  FontFamilyId family = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool double_underline = false;  // with underline: two strokes
  bool strike = false;
  FontClass font_class = FontClass::sans;
  // A footnote reference mark: 1 + the note's index in the document's
  // footnotes, whose text goes to the foot of the page the mark is set on.
  std::uint32_t footnote = 0;

  // Family in the low 16 bits, bold in the next 8, italic in the top 8.
  std::uint32_t font_key() const {
    return static_cast<std::uint32_t>(family) | (static_cast<std::uint32_t>(bold) << 16) |
           (static_cast<std::uint32_t>(italic) << 24);
  }
};

}  // namespace kavro::convert
