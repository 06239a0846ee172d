// Feeds arbitrary cell values and format codes to the spreadsheet number
// formats, in each language the sheets are shown in. The input is the stored
// value, a line feed, then the format code (no line feed: the value alone,
// under "General"). The value is also read as a date cell's ISO text and as
// a text cell's text.
// Besides the sanitizers, two properties are checked: a well-formed UTF-8
// value and code show as well-formed UTF-8, in either date system and in
// every shorter form offered for a narrow column; a fill's place lies within
// the text shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "convert/numbers/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::convert;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\n');
  const std::string_view value = input.substr(0, feed);
  const std::string_view code = feed == std::string_view::npos ? "General" : input.substr(feed + 1);
  const bool well_formed = kavro::base::is_valid_utf8(input);

  for (const std::string_view lang : {"en", "fr", "de"}) {
    const SheetLocale& locale = spreadsheet_locale(lang);
    const DateSystem dates = lang == "de" ? DateSystem::from_1904 : DateSystem::from_1900;
    if (const auto shown = format_cell_value(value, code, locale, dates)) {
      if (well_formed && !kavro::base::is_valid_utf8(shown->text)) std::abort();
      if (shown->look.fill_at > shown->text.size()) std::abort();
      // Every shorter form offered for a narrow column is well-formed too.
      const auto shorter = shorter_general_text(shown->value, locale, [&](const std::string& text) {
        if (!kavro::base::is_valid_utf8(text)) std::abort();
        return false;
      });
      (void)shorter;
    }
    if (const auto date = format_date_cell(value, code, locale, dates)) {
      if (well_formed && !kavro::base::is_valid_utf8(date->shown.text)) std::abort();
    }
    // The value as a text cell's text.
    if (const auto text = format_cell_text(value, code)) {
      if (well_formed && !kavro::base::is_valid_utf8(text->text)) std::abort();
      if (text->look.fill_at > text->text.size()) std::abort();
    }
    // A built-in code chosen by the value's first byte, as a style's format id names it.
    const std::uint32_t id = value.empty() ? 0 : static_cast<unsigned char>(value.front()) % 64;
    (void)format_cell_value(value, builtin_format_code(id, locale), locale);
  }
  return 0;
}
