// Spreadsheet parts whose producer prefixed every element (x:worksheet,
// x:c): the root's prefix is removed from every tag so the reader can match
// plain names.
#pragma once

#include <string>

namespace kavro::convert {

// Unchanged unless the root is a prefixed sst, workbook, worksheet,
// styleSheet or chartsheet within the first 2000 bytes.
std::string strip_root_prefix(std::string text);

}  // namespace kavro::convert
