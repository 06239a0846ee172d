// Free text: lines in a standard font when WinAnsi can hold the text, else in
// registry faces shaped glyph by glyph and subset for this one annotation;
// optionally on a background, turned by a multiple of 90 degrees.
#pragma once

#include <optional>
#include <string>

#include "fonts/subset.h"
#include "ipc/ann.h"
#include "pdf/annot/content.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxFreeTextChars = 1000;

struct FreeTextDrawing {
  std::string content;            // in page space
  BoxF rect{};                    // also the form's BBox
  std::string text;               // cleaned: kept for Contents
  std::string appearance_string;  // DA
  // Standard font: its base name for /F1. Registry fonts: the subsets to
  // embed, named "U" + registry index.
  std::string standard_font;
  fonts::PreparedFonts registry_fonts;
};

// Nothing when the item is dropped.
std::optional<FreeTextDrawing> lay_out_free_text(const ipc::ann::Tx& tx, float ox, float top,
                                                 fonts::FontRegistry& registry);

// Line feeds and printable characters (U+0020 up, except U+007F..U+009F),
// at most `limit` characters.
std::string free_text_chars(std::string_view text, std::size_t limit);

}  // namespace kavro::pdf
