// Sheets laid out as printed grids: each sheet on new A4 pages, its columns
// scaled down (never up, nor below half size) to fit between the margins,
// rows flowing down the pages and columns that still do not fit going on
// across further pages, then its charts. Grid lines, fills, borders and cell
// text are drawn; hidden rows and columns are not.
#pragma once

#include <vector>

#include "convert/excel/workbook_model.h"
#include "convert/numbers/locale.h"
#include "convert/pdfout/page_builder.h"

namespace kavro::convert {

// The locale writes the shorter forms of General numbers too wide for their
// column.
Status draw_sheets(const std::vector<SheetModel>& sheets, const std::vector<CellStyle>& styles,
                   const SheetLocale& locale, PdfOutput& output);

}  // namespace kavro::convert
