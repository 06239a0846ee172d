// Writes prepared font subsets into a document as composite fonts: a Type0
// font with Identity-H encoding over a CIDFontType2 (TrueType) or
// CIDFontType0 (CFF) descendant, its descriptor, the subset program and a
// ToUnicode CMap.
#pragma once

#include <string>
#include <vector>

#include "fonts/subset.h"
#include "ipc/records.h"

namespace kavro::pdf {

class PdfObjects;

struct EmbeddedFont {
  std::string resource_name;  // "U" + registry index
  ipc::ObjectRef font;        // the Type0 font
};

// Five new objects per font (program, descriptor, descendant, ToUnicode,
// Type0), in ascending registry index; never fails (a font qpdf refuses is
// left out).
std::vector<EmbeddedFont> embed_font(const fonts::PreparedFonts& prepared, PdfObjects& doc);

// Flate at the strongest level, kept only when more than 19 bytes shorter.
// Returns whether `data` was replaced by its compressed form.
bool compress_if_smaller(std::string& data);

}  // namespace kavro::pdf
