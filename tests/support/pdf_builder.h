// Small hand-written PDFs for tests: object bodies in, a file with a correct
// cross-reference table out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kavro::test {

// Objects are numbered 1..n in order; object 1 is the catalog. `trailer_extra`
// is added inside the trailer dictionary (for /Info, /Encrypt...).
std::string build_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "");

// A cross-reference table for objects 1..n at `offsets`, then the trailer
// (catalog 1 0 R, `trailer_extra` inside) pointing at the table at `xref_at`.
std::string xref_and_trailer(const std::vector<std::size_t>& offsets, std::size_t xref_at,
                             const std::string& trailer_extra = "");

// `pdf` (ending in a cross-reference table and its trailer) with an
// incremental update: each (number, body) written as that object, in a new
// section whose trailer keeps the last one's /Root and names it as /Prev.
std::string with_update(const std::string& pdf, const std::vector<std::pair<int, std::string>>& objects);

// The same file with every in-use entry of its cross-reference tables
// `shift` bytes off, as a careless producer writes them.
std::string shifted_xref_entries(const std::string& pdf, int shift);

struct PageSpec {
  float width = 612;
  float height = 792;
  int rotate = 0;
  std::string content;  // content stream; /F1 is Helvetica, /F2 Helvetica-Bold
  std::string extra;    // more entries of the page dictionary
};

// Catalog, page tree and one page per entry, with the two standard fonts.
std::string simple_pdf(const std::vector<PageSpec>& pages, const std::string& info = "");

// One page of `content` (/F1 is Helvetica) whose boxes stand on its Pages
// node (`node_boxes`, such as "/MediaBox [0 0 612 792]"), as some producers
// write them; `page_extra` goes on the page itself (a /Rotate, say).
std::string inherited_box_pdf(const std::string& node_boxes, const std::string& page_extra, const std::string& content);

// The same objects with some of them in object streams: `stream_of[i]` is the
// stream (0, 1, ...) of object i + 1, or -1 to write it plainly; every object
// in a stream is followed by `padding` spaces (made in milliseconds, however
// many: a stream may inflate to gigabytes). The streams are compressed and
// numbered after the objects, and an uncompressed cross-reference stream of
// 1 + 8 + 8 bytes an entry ends the file.
std::string build_pdf_with_object_streams(const std::vector<std::string>& objects, const std::vector<int>& stream_of,
                                          std::size_t padding = 0);

// A page tree whose root says `declared` pages over `actual` page objects.
std::string count_mismatch_pdf(int declared, int actual);

// Pages under nested page-tree nodes: "alpha" listed by the root, then
// `below` pages listed by the last of `levels` nodes ("bravo", "charlie",
// "delta", and "delta" again past those). The root gives every page its box,
// its quarter turn and its font. With `lying`, "charlie" names as its Parent
// a node outside the tree that gives another box and no font.
std::string nested_pages_pdf(int levels, bool lying = false, int below = 3);

// `pages` pages of different widths, page i in object stream i % `streams`,
// each stream inflating to some `stream_bytes`.
std::string interleaved_object_streams_pdf(int pages, int streams, std::size_t stream_bytes);

// Two pages ("one", "two", 400 x 600 from their root node) that link by
// name and hold a form. The name tree gives (intro) on page two and (top) on
// page one, the catalog's Dests gives /old on page two; page one links to
// intro (a go-to action), /old and top. The form has a field "name" that is
// its own widget on page one, and a field "secret" whose one widget, a kid,
// is on page two and whose value "SecretValue 4711" only that page shows.
// `rotate` goes on the root Pages node.
std::string linked_form_pdf(int rotate = 0);

// A one-page document (a line of text in /F1) with a signature field laid
// out as a signed file is: its byte range leaves out exactly its value, a
// hexadecimal string of zeros (no real signature).
std::string signed_layout_pdf();

// A content stream that shows `text` at (x, y) in /F1 at `size`.
std::string text_at(float x, float y, float size, const std::string& text, const std::string& font = "F1");

// One page whose font /F3 (Helvetica) maps its codes through `to_unicode`
// (a ToUnicode map's bfchar sections).
std::string mapped_font_pdf(const std::string& content, const std::string& to_unicode);

}  // namespace kavro::test
