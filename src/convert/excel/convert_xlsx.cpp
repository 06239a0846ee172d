/*
 * Turns a spreadsheet package into PDF pages by opening it, reading it into a model and drawing
 * the model's sheets, and hands the first error back to the caller.
 */
#include "convert/converters.h"
#include "convert/excel/sheet_draw.h"
#include "convert/excel/workbook_reader.h"
#include "convert/ooxml/package.h"

namespace kavro::convert {

std::expected<void, ipc::EngineError> convert_xlsx(PdfOutput& output, const std::string& path,
                                                   const std::string& lang) {
  auto package = open_package(path);
  if (!package) return std::unexpected(package.error());
  const SheetLocale& locale = spreadsheet_locale(lang);
  auto workbook = read_xlsx(*package, locale);
  // The model owns its texts: the file is not held while drawing.
  close_package(*package);
  // Checked after the close, so a failed read closes the package too.
  if (!workbook) return std::unexpected(workbook.error());
  return draw_sheets(workbook->sheets, workbook->styles, locale, output);
}

}  // namespace kavro::convert
