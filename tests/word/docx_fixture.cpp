/*
 * Turns XML strings into a Word package on disk, converts it and reads the text of the resulting
 * PDF. document_xml and relationships_xml make the contents of parts, write_docx zips them,
 * convert_docx_file runs the converter and pdf_text extracts the text. The last three share
 * nothing but file paths, so they must run in that order.
 */
#include "docx_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <memory>

#include "convert/converters.h"
#include "convert/pdfout/page_builder.h"
#include "engine_harness.h"

namespace kavro::test {

namespace {

// Each declaration starts with a space because the string is appended directly to the tag name
// w:document. A body that uses a prefix not listed here must declare it itself.
const char* const kNamespaces = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                                R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                                R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                                R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                                R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
                                R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
                                R"( xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

}  // namespace

std::string document_xml(const std::string& body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document)") + kNamespaces +
         "><w:body>" + body + "</w:body></w:document>";
}

std::string relationships_xml(const std::map<std::string, std::pair<std::string, std::string>>& rels) {
  std::string xml =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // The three strings go in verbatim, so they must already be escaped for an XML attribute.
  for (const auto& [id, entry] : rels) {
    xml += "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + entry.first +
           "\" Target=\"" + entry.second + "\"/>";
  }
  return xml + "</Relationships>";
}

void write_docx(const std::string& path, const DocxParts& given) {
  DocxParts parts = given;
  // try_emplace leaves an entry the test supplied untouched, so a test can replace either default.
  parts.try_emplace(
      "[Content_Types].xml",
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
  parts.try_emplace("_rels/.rels", relationships_xml({{"rId1", {"officeDocument", "word/document.xml"}}}));
  std::remove(path.c_str());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // This assertion returns from write_docx only; the calling test goes on unless it checks for the
  // failure.
  ASSERT_NE(archive, nullptr);
  // libzip reads the buffers during zip_close, and the final 0 below leaves their ownership here,
  // so keep must outlive that call. The unique_ptr holds each string at a fixed address while the
  // vector grows.
  std::vector<std::unique_ptr<std::string>> keep;
  for (const auto& [name, content] : parts) {
    keep.push_back(std::make_unique<std::string>(content));
    zip_source_t* source = zip_source_buffer(archive, keep.back()->data(), keep.back()->size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
}

std::string convert_docx_file(const std::string& docx, const std::string& pdf) {
  convert::PdfOutput output;
  const auto converted = convert::convert_docx(output, docx);
  if (!converted) return std::string(ipc::wire_code(converted.error().code));
  const auto finished = convert::finish_output(output, pdf);
  if (!finished) return std::string(ipc::wire_code(finished.error().code));
  return {};
}

// Single quotes let the path contain spaces, but not a single quote.
std::string pdf_text(const std::string& pdf) { return command_output("pdftotext -layout '" + pdf + "' - 2>/dev/null"); }

}  // namespace kavro::test
