// Word packages zipped from XML strings, converted to PDF by the real
// converter, and read back with poppler's tools.
#pragma once

#include <map>
#include <string>

#include "raster.h"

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

}  // namespace kavro::test
