// Crafted files that cost a reader far more than their size: built in code
// for the table of crafted inputs (tests/engine) and its benchmark (bench/).
// Header-only; needs pdf_builder.cpp.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace kavro::test
