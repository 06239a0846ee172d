// The parts of a spreadsheet package that say where its cells are: the sheet
// list with the date system, and the shared strings. The spreadsheet reader
// and the charts that look up the cells they refer to share them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/numbers/number_format.h"

namespace kavro::convert {

struct OoxmlPackage;

struct WorkbookSheet {
  std::string name;  // unescaped
  std::string path;  // the part
  bool hidden = false;
};

struct WorkbookSheets {
  std::vector<WorkbookSheet> sheets;  // in the workbook's order; none when the part lists none
  DateSystem dates = DateSystem::from_1900;
};

WorkbookSheets read_workbook_sheets(const OoxmlPackage& package);
// By index, escapes decoded; each cut to the 32,767 characters a cell holds.
std::vector<std::string> read_shared_strings(const OoxmlPackage& package);

// Cell text keeps the characters XML cannot hold as "_xHHHH_", four hex
// digits of a UTF-16 unit; "_x005F_" is the underscore that keeps a following
// "x000D_" as written. A lone surrogate becomes U+FFFD and a NUL is dropped.
std::string decode_cell_escapes(std::string text);

}  // namespace kavro::convert
