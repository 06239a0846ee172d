// The characters a glyph name stands for, read as fonts name their glyphs:
// the names of the Latin characters of PDF's standard encodings, letters
// named after their accent ("Scaron", "ecircumflex"), Greek letters, names
// of the forms "uniXXXX" (one or more groups of four hexadecimal digits) and
// "uXXXX" to "uXXXXXX", ligatures of such names joined by "_", and any of
// them with a suffix after a period ("a.sc").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::pdf {

// Nothing for a name that tells no character ("g12", "cid42"); an empty text
// for a name that draws none (".notdef").
std::optional<std::u32string> glyph_name_text(std::string_view name);

}  // namespace kavro::pdf
