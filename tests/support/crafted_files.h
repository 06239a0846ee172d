// Crafted files that cost a reader far more than their size: built in code
// for the table of crafted inputs (tests/engine) and its benchmark (bench/).
// Header-only; needs pdf_builder.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdf_builder.h"

namespace kavro::test {

// One page of `count` text objects of one letter each, in rows of 600.
inline std::string one_letter_objects_pdf(int count) {
  std::string content;
  content.reserve(static_cast<std::size_t>(count) * 32);
  for (int i = 0; i < count; ++i) {
    content += "BT /F1 1 Tf " + std::to_string(i % 600) + " " + std::to_string(790 - i / 600 % 790) + " Td (a) Tj ET\n";
  }
  PageSpec page;
  page.content = std::move(content);
  return simple_pdf({page});
}

// One page showing "Public" and "Secret" (object 5) in Helvetica (object 4);
// objects 6 and 7 are used by nothing. `stream_of` places the seven objects
// as build_pdf_with_object_streams does, each object in a stream followed by
// `padding` spaces.
inline std::string padded_object_streams_pdf(const std::vector<int>& stream_of, std::size_t padding) {
  const std::string content = "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET";
  return build_pdf_with_object_streams(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
       "/Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Unused (first) >>", "<< /Unused (second) >>"},
      stream_of, padding);
}

// A file of about 2 MB whose two unused objects lie in object streams that
// inflate to a gibibyte each.
inline std::string unused_gibibyte_streams_pdf() {
  return padded_object_streams_pdf({-1, -1, -1, -1, -1, 0, 1}, std::size_t{1} << 30);
}

// The redaction zone over "Secret" of padded_object_streams_pdf, as a Save's
// list of annotations to add.
inline constexpr const char* kZoneOverSecret = R"([{"k":"rd","page":0,"x":290,"y":70,"w":120,"h":90,"mode":"black"}])";

}  // namespace kavro::test
