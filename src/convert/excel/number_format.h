// Spreadsheet number formats: the text a cell shows for its stored value and
// its style's format code, and the built-in codes by format id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/excel/locale.h"

namespace kavro::convert {

// Nothing when the value is not a finite number, or when the chosen number
// section has no digit placeholder: the stored text is shown then.
std::optional<std::string> format_cell_value(std::string_view value, std::string_view code, const SheetLocale& locale);

// "General" for every id the table does not list.
std::string builtin_format_code(std::uint32_t id, const SheetLocale& locale);

}  // namespace kavro::convert
