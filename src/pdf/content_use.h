// What a content stream asks of its resources (the names it draws, shows,
// paints or sets, kind by kind), the drawings it reaches through them, and
// the text it shows, read without drawing it. Redaction keeps a burnt page's
// resources to what its content still uses, and looks for redacted words in
// drawings it cannot render.
#pragma once

#include <array>
#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/font_text.h"
#include "pdf/walked_content.h"

namespace kavro::pdf {

// The named resource kinds a content stream refers to, by their key in a
// Resources dictionary.
inline constexpr std::array<const char*, kResourceKinds> kNamedResourceKinds = {
    "/XObject", "/Font", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/Properties"};
// Their indices in kNamedResourceKinds.
inline constexpr std::size_t kXObject = 0, kFont = 1, kExtGState = 2, kColorSpace = 3, kPattern = 4, kShading = 5,
                             kProperties = 6;

// The bytes one text object shows in one font (its resource name).
struct ShownText {
  std::string font;
  std::string bytes;
};

struct ContentUse {
  // Names used, one set per entry of kNamedResourceKinds (names with their
  // leading slash, as qpdf spells them).
  std::array<std::set<std::string>, kNamedResourceKinds.size()> names;
  // What each text object shows, its strings joined in order.
  std::vector<ShownText> shown;
  // Whether the content holds what no sound content does (a stray or
  // unterminated token, an object cut short, an inline image without its
  // end): what a viewer draws of it may differ.
  bool damaged = false;
};

// What a content uses, read as qpdf's content parser reads it.
ContentUse content_use(std::string_view content);

// The decoded data of a stream, or of an array of streams joined, as qpdf's
// content parser has them: of a form, a pattern, a glyph procedure, an
// appearance, a page. Throws what qpdf throws when it cannot be had.
std::string content_data(QPDFObjectHandle stream);

// What that data uses.
ContentUse stream_use(QPDFObjectHandle stream);

// A content stream drawn through a resource: a form or a tiling pattern (the
// stream itself), a glyph procedure of a Type 3 font (the font owns it), the
// form of a soft mask (the graphics state owns it). `resources` are its own,
// null when it has none (content_walk.h: where it looks its names up then).
struct Drawing {
  QPDFObjectHandle owner;
  QPDFObjectHandle stream;
  QPDFObjectHandle resources;
  Reach how = Reach::form;
};

// The drawings of one resource of kind kNamedResourceKinds[kind]: none for a
// picture, a shading pattern, a font that is not Type 3.
std::vector<Drawing> drawings_of(QPDFObjectHandle resource, std::size_t kind);

// Where a content looks its names up, as PDFium does (content_walk.h): its
// own resources, then the page's for a kind its own hold no dictionary of.
// Either may be null.
struct Scope {
  QPDFObjectHandle own;
  QPDFObjectHandle page;
};

// The resource of kind kNamedResourceKinds[kind] named `name` (with its
// slash) as PDFium finds it from `scope`; null when it finds none.
QPDFObjectHandle look_up(Scope scope, std::size_t kind, const std::string& name);

// The scope PDFium reads `drawing` in when a content of scope `from` draws it.
Scope scope_of(Drawing drawing, const Scope& from);

// A drawing reached from a content, what it uses, and where it looks its
// names up (`resources` are its scope's own).
struct ReachedDrawing {
  Drawing drawing;
  QPDFObjectHandle resources;
  ContentUse use;
  Scope scope;
};

// Every drawing that `use` reaches through `resources` (those of a page, or
// of what the page draws), and those they reach in turn, each stream once
// and at most `budget` of them; one that cannot be read is left out.
std::vector<ReachedDrawing> drawings_reached(QPDFObjectHandle resources, const ContentUse& use, std::size_t budget);
// The same from a content of scope `scope`.
std::vector<ReachedDrawing> drawings_reached(const Scope& scope, const ContentUse& use, std::size_t budget);

// Adds to `use` what the drawings it names through `resources` that have no
// resources of their own (forms, patterns, glyph procedures, soft masks) use
// of them in turn, until nothing new turns up, reading at most `budget`
// streams. Such a drawing that cannot be read draws nothing. False when the
// budget ran out first.
bool add_borrowed_uses(QPDFObjectHandle resources, ContentUse& use, std::size_t budget);

// A dictionary of the same entries as `dict`, which it shares: qpdf's
// shallowCopy copies what is held directly too, at a cost that grows with a
// long list held in it.
QPDFObjectHandle same_entries(QPDFObjectHandle dict);

// A copy of `resources` (as same_entries) whose named kinds hold only the
// names `use` names: what a content does not draw with is left out.
QPDFObjectHandle resources_used(QPDFObjectHandle resources, const ContentUse& use);

// The text of what a content shows, each text object read with its font
// from `resources` (FontText), and whether all of it could be read.
std::vector<FontText::Read> read_shown_texts(QPDFObjectHandle resources, const ContentUse& use);
// The same, the texts alone.
std::vector<std::string> shown_texts(QPDFObjectHandle resources, const ContentUse& use);

}  // namespace kavro::pdf
