// The cell styles of a spreadsheet package ("xl/styles.xml"): one resolved
// record per cellXfs entry, with its number format, font, fill, borders and
// alignment.
#pragma once

#include <vector>

#include "convert/excel/workbook_model.h"
#include "convert/numbers/locale.h"
#include "convert/ooxml/theme.h"

namespace kavro::convert {

struct OoxmlPackage;

// Empty when the part is missing; never fails.
std::vector<CellStyle> read_xlsx_styles(const OoxmlPackage& package, const ThemeColors& theme,
                                        const SheetLocale& locale);
std::vector<CellStyle> parse_xlsx_styles(std::string text, const ThemeColors& theme, const SheetLocale& locale);

}  // namespace kavro::convert
