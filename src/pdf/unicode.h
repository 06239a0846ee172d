// The document layer's Unicode helpers: the project's UTF-8 and properties,
// and UTF-16 as PDFium hands it over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::pdf {

using base::append_utf8;
using base::decode_utf8_lossy;
using base::encode_utf8;
using base::is_white_space;
using base::trim_white_space;

// UTF-16 in PDFium's units; an unpaired surrogate (a font may map a glyph
// to one) reads as U+FFFD and costs no more than its character.
std::string utf16_to_utf8_lossy(const unsigned short* units, std::size_t count);

// Appends `code` in PDFium's UTF-16 units; a surrogate or a code beyond
// Unicode as U+FFFD.
void append_utf16(std::vector<unsigned short>& out, char32_t code);

// Drops trailing U+0000 characters.
void strip_trailing_nuls(std::string& utf8);

// The character of one PDFDocEncoding byte. Its codes left undefined keep
// their Latin-1 reading, which loses nothing.
char32_t pdf_doc_char(unsigned char byte);

// UTF-8 text in PDFDocEncoding, byte for byte what pdf_doc_char reads back;
// nullopt when the text is not valid UTF-8 or holds a character the encoding
// lacks.
std::optional<std::string> pdf_doc_bytes(std::string_view utf8);

}  // namespace kavro::pdf
