// The parts of a spreadsheet package that say where its cells are: the sheet
// list with the date system, and the shared strings. The spreadsheet reader
// and the charts that look up the cells they refer to share them.
#pragma once

#include <string>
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
// By index; each cut to the 32,767 characters a cell holds.
std::vector<std::string> read_shared_strings(const OoxmlPackage& package);

}  // namespace kavro::convert
