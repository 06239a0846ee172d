#include "docx_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

#include "convert/converters.h"
#include "convert/pdfout/page_builder.h"
#include "engine_harness.h"

namespace kavro::test {

namespace {

const char* const kNamespaces = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                                R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                                R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                                R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                                R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
                                R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
                                R"( xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

// The pixel's red, green and blue, or nothing outside the raster.
std::optional<std::array<int, 3>> pixel(const Raster& raster, int x, int y) {
  if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return std::nullopt;
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x)) * 3;
  return std::array<int, 3>{static_cast<unsigned char>(raster.rgb[at]), static_cast<unsigned char>(raster.rgb[at + 1]),
                            static_cast<unsigned char>(raster.rgb[at + 2])};
}

}  // namespace

std::string document_xml(const std::string& body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document)") + kNamespaces +
         "><w:body>" + body + "</w:body></w:document>";
}

std::string relationships_xml(const std::map<std::string, std::pair<std::string, std::string>>& rels) {
  std::string xml =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& [id, entry] : rels) {
    xml += "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + entry.first +
           "\" Target=\"" + entry.second + "\"/>";
  }
  return xml + "</Relationships>";
}

void write_docx(const std::string& path, const DocxParts& given) {
  DocxParts parts = given;
  parts.try_emplace(
      "[Content_Types].xml",
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
  parts.try_emplace("_rels/.rels", relationships_xml({{"rId1", {"officeDocument", "word/document.xml"}}}));
  std::remove(path.c_str());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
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

std::string pdf_text(const std::string& pdf) { return command_output("pdftotext -layout '" + pdf + "' - 2>/dev/null"); }

bool Raster::is_ink(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && ((*p)[0] < 200 || (*p)[1] < 200 || (*p)[2] < 200);
}

bool Raster::is_reddish(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[0] > 180 && (*p)[1] < 90 && (*p)[2] < 90;
}

bool Raster::is_bluish(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[2] > 180 && (*p)[0] < 90 && (*p)[1] < 90;
}

bool Raster::is_white(int x, int y) const {
  const auto p = pixel(*this, x, y);
  return p && (*p)[0] > 230 && (*p)[1] > 230 && (*p)[2] > 230;
}

Raster render_page(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string ppm = command_output("pdftoppm -r 72 -f " + p + " -l " + p + " '" + pdf + "' 2>/dev/null");
  Raster raster;
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  in >> magic >> raster.width >> raster.height >> max;
  in.get();
  if (magic != "P6") return {};
  raster.rgb.resize(static_cast<std::size_t>(raster.width * raster.height * 3));
  in.read(raster.rgb.data(), static_cast<std::streamsize>(raster.rgb.size()));
  return raster;
}

}  // namespace kavro::test
