// Small hand-written PDFs for tests: object bodies in, a file with a correct
// cross-reference table out.
#pragma once

#include <string>
#include <vector>

namespace kavro::test {

// Objects are numbered 1..n in order; object 1 is the catalog. `trailer_extra`
// is added inside the trailer dictionary (for /Info, /Encrypt...).
std::string build_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "");

struct PageSpec {
  float width = 612;
  float height = 792;
  int rotate = 0;
  std::string content;  // content stream; /F1 is Helvetica, /F2 Helvetica-Bold
  std::string extra;    // more entries of the page dictionary
};

// Catalog, page tree and one page per entry, with the two standard fonts.
std::string simple_pdf(const std::vector<PageSpec>& pages, const std::string& info = "");

// A content stream that shows `text` at (x, y) in /F1 at `size`.
std::string text_at(float x, float y, float size, const std::string& text, const std::string& font = "F1");

}  // namespace kavro::test
