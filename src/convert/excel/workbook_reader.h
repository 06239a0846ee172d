// The spreadsheet reader: an opened package turned into the workbook model,
// cell values already formatted in the request's language. Formulas are not
// evaluated: the value cached in the file is shown.
#pragma once

#include <expected>

#include "convert/excel/workbook_model.h"
#include "convert/numbers/locale.h"
#include "ipc/error.h"

namespace kavro::convert {

struct OoxmlPackage;

inline constexpr const char* kLabelSheet = "feuille";
// The last column a worksheet can have is XFD.
inline constexpr std::size_t kMaxSheetColumns = 16'384;
inline constexpr std::size_t kMaxWorkbookRows = 500'000;
// Cell text of the whole workbook: a short shared string repeated on every
// sheet must not multiply past this.
inline constexpr std::uint64_t kMaxWorkbookTextBytes = 209'715'200;
inline constexpr std::size_t kMaxEmptyRowRun = 30;
inline constexpr std::size_t kMaxSheetMerges = 10'000;

// too_large "feuille" or corrupted (no sheet could be read).
std::expected<WorkbookModel, ipc::EngineError> read_xlsx(const OoxmlPackage& package, const SheetLocale& locale);

}  // namespace kavro::convert
