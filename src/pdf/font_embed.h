// Writes prepared font subsets into a document as composite fonts: a Type0
// font with Identity-H encoding over a CIDFontType2 (TrueType) or
// CIDFontType0 (CFF) descendant, its descriptor, the subset program and a
// ToUnicode CMap; and the characters no font has as Type3 boxes.
#pragma once

#include <string>
#include <vector>

#include "fonts/subset.h"
#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;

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

// One Type3 font per 256 characters no font has ("M1", "M2", ...): each code
// draws an empty box (white space: nothing) as wide as its recorded advance,
// in the text's colour, and its ToUnicode entry gives the character back.
std::vector<EmbeddedFont> embed_missing_glyphs(const fonts::MissingGlyphs& missing, PdfObjects& doc);

// Both of the above, registry fonts first.
std::vector<EmbeddedFont> embed_text_fonts(const fonts::PreparedFonts& prepared, const fonts::MissingGlyphs& missing,
                                           PdfObjects& doc);

// Each font entered into `fonts`, a Font resource dictionary, under its
// resource name.
void enter_fonts(PdfObjects& doc, QPDFObjectHandle& fonts, const std::vector<EmbeddedFont>& embedded);

// Enters each font into the font resources of every page of the document.
Status add_page_fonts(PdfObjects& doc, const std::vector<EmbeddedFont>& fonts);

// Flate at the strongest level, kept only when more than 19 bytes shorter.
// Returns whether `data` was replaced by its compressed form.
bool compress_if_smaller(std::string& data);

}  // namespace kavro::pdf
