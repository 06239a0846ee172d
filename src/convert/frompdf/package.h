// What the Word, Excel and PowerPoint writers share: XML text escaping, the
// relationship and content-type parts, and writing the finished parts as one
// ZIP package.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/result.h"

namespace kavro::convert::frompdf {

struct PackagePart {
  std::string name;  // path inside the archive, no leading slash
  std::string data;
};

struct Relationship {
  std::string id;
  std::string type;  // last segment of the relationship type ("image", "header")
  std::string target;
};

inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr std::string_view kNsRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kNsWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNsDrawing = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kNsPicture = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view kNsWordDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kNsSheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kNsSlides = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Appends every piece in order: XML is built from many short pieces, and one
// growing text avoids a temporary string per piece.
inline void append_all(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) out.append(piece);
}

// Safe as character data and as a double-quoted attribute: characters XML
// cannot hold are dropped (line ends included), & < > " become entities.
std::string xml_escape_text(std::string_view text);

std::string relationships_xml(const std::vector<Relationship>& relationships);

// "[Content_Types].xml" with the four defaults and `overrides` as
// (part name without its leading slash, content type).
std::string content_types_xml(const std::vector<std::pair<std::string, std::string>>& overrides);

// "_rels/.rels": the one officeDocument relationship to `main_part`.
std::string root_relationships_xml(std::string_view main_part);

// The parts in order as one archive, with fixed time stamps and modes so the
// same parts give the same bytes; none when a part is refused (a repeated
// name, say). Parts are deflated unless `stored` (for readers' tests, where
// compressing costs more than the reading).
std::optional<std::string> zip_package_bytes(const std::vector<PackagePart>& parts, bool stored = false);

// Creates `dest` (which must not exist) and writes zip_package_bytes there.
// io on any failure; a partly written file is left for the caller to remove.
pdf::Status write_zip_package(const std::string& dest, std::vector<PackagePart> parts);

}  // namespace kavro::convert::frompdf
