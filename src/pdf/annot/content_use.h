// What a content stream asks of its resources (the names it draws, shows,
// paints or sets, kind by kind) and the text it shows, read without drawing
// it. Redaction keeps a burnt page's resources to what its content still
// uses, and looks for redacted words in drawings it cannot render.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// The named resource kinds a content stream refers to, by their key in a
// Resources dictionary.
inline constexpr std::array<const char*, 7> kNamedResourceKinds = {"/XObject", "/Font",    "/ExtGState", "/ColorSpace",
                                                                   "/Pattern", "/Shading", "/Properties"};

struct ContentUse {
  // Names used, one set per entry of kNamedResourceKinds (names with their
  // leading slash, as qpdf spells them).
  std::array<std::set<std::string>, kNamedResourceKinds.size()> names;
  // The bytes each text object shows, its strings joined in order.
  std::vector<std::string> shown;
};

// Throws what qpdf throws on content it cannot parse.
ContentUse content_use(PdfObjects& doc, std::string_view content);

// The same for one stream's decoded data (a form, a pattern, a glyph
// procedure, an appearance); throws as above.
ContentUse stream_use(QPDFObjectHandle stream);

// The index of `kind` in kNamedResourceKinds; the size for other keys.
std::size_t resource_kind_index(std::string_view kind);

}  // namespace kavro::pdf
