// The cells a chart's series refer to ("Sheet1!$B$2:$B$9"), read from the
// workbook that holds them: the spreadsheet's own, or the one embedded beside
// the chart of a document or a slide. Charts saved without the values cached
// in their part take their values from there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/chart/chart.h"

namespace kavro::convert {

struct OoxmlPackage;

struct ReferenceShape {
  std::size_t rows = 0;
  std::size_t columns = 0;
};
// The size of a reference to one plain area ("Sheet1!$A$2:$B$7": 6 rows, 2
// columns); none for a union of areas or anything else.
std::optional<ReferenceShape> reference_shape(std::string_view reference);

// The cells of each reference, row by row, in the order the references were
// given; an empty list for a reference that names no sheet of the workbook
// or no plain range. At most 10,000 cells a reference; nothing once half the
// package's byte budget is spent.
std::vector<std::vector<ChartCell>> read_workbook_cells(const OoxmlPackage& workbook,
                                                        const std::vector<std::string>& references,
                                                        const SheetLocale& locale);

// The chart of a chart part of a document or slide package; what its part
// does not cache is looked up in the workbook embedded with it, read only
// then. None as read_chart.
std::optional<ChartSpec> read_package_chart(const OoxmlPackage& package, const std::string& chart_path,
                                            const ThemeColors& theme,
                                            const SheetLocale& locale = spreadsheet_locale("en"));

}  // namespace kavro::convert
