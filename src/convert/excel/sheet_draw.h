// Sheets laid out as printed grids: each sheet on new A4 pages, its columns
// scaled down (never up) to fit between the margins, rows flowing down the
// pages, then its charts. Grid lines, fills, borders and cell text are drawn.
#pragma once

#include <vector>

#include "convert/excel/workbook_model.h"
#include "convert/pdfout/page_builder.h"

namespace kavro::convert {

Status draw_sheets(const std::vector<SheetModel>& sheets, const std::vector<CellStyle>& styles, PdfOutput& output);

}  // namespace kavro::convert
