// Word packages zipped from XML strings, converted to PDF by the real
// converter, and read back with poppler's tools.
#pragma once

#include <map>
#include <string>

namespace kavro::test {

// Part name → content; content types and package relationships are added
// when the map does not give them.
using DocxParts = std::map<std::string, std::string>;

// A body (the children of w:body) in a document part with the usual prefixes.
std::string document_xml(const std::string& body);
// word/_rels/document.xml.rels with (Id, Type tail, Target) triples.
std::string relationships_xml(const std::map<std::string, std::pair<std::string, std::string>>& rels);
// Writes the package to `path`.
void write_docx(const std::string& path, const DocxParts& parts);
// Converts the package to `pdf`; the error code text or empty on success.
std::string convert_docx_file(const std::string& docx, const std::string& pdf);
// pdftotext -layout of the whole file (pages split by form feeds).
std::string pdf_text(const std::string& pdf);
// Rendered at 72 dpi: RGB rows top down of page `page` (1-based).
struct Raster {
  int width = 0;
  int height = 0;
  std::string rgb;
  // Pixel (x, y) in points from the top-left corner.
  bool is_ink(int x, int y) const;
  bool is_reddish(int x, int y) const;
  bool is_bluish(int x, int y) const;
  bool is_white(int x, int y) const;
  // Pixels of the rectangle [x0, x1) × [y0, y1) for which `test` holds.
  template <class Test>
  int count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += (this->*test)(x, y) ? 1 : 0;
    }
    return n;
  }
};
Raster render_page(const std::string& pdf, int page);

}  // namespace kavro::test
