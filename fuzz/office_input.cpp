/*
 * Puts a fuzz input into one memory file as a ZIP package, runs the converter the caller picked on
 * that file's path, and finishes a successful conversion into a second memory file. Both files and
 * the font setup are made on the first call and reused by later ones, so calls must not overlap.
 * Input that can't be zipped or converted just ends the run, while a format outside the three
 * handled aborts.
 */
#include "office_input.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/common/budget.h"
#include "convert/converters.h"
#include "convert/frompdf/package.h"
#include "convert/pdfout/page_builder.h"
#include "fonts/font_dirs.h"
#include "memory_file.h"

namespace kavro::fuzz {
namespace {

constexpr std::string_view kPartMark = "== ";

// The parts by name (a repeated name keeps its last text), zipped.
std::optional<std::string> zip_parts(std::string_view input) {
  // A map keeps its values in place as names are added, so current stays valid.
  std::map<std::string, std::string> parts;
  std::string* current = nullptr;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t feed = input.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? input.size() : feed + 1;
    const std::string_view line = input.substr(at, end - at);
    // Text before the first mark is dropped, as current is still null: "x\n== a\ny\n" gives one
    // part, a, holding "y\n".
    if (line.starts_with(kPartMark)) {
      std::string_view name = line.substr(kPartMark.size());
      if (name.ends_with('\n')) name.remove_suffix(1);
      current = &parts[std::string(name)];
      current->clear();
    } else if (current != nullptr) {
      current->append(line);
    }
    at = end;
  }
  std::vector<convert::frompdf::PackagePart> list;
  list.reserve(parts.size());
  for (auto& [name, text] : parts) list.push_back({name, std::move(text)});
  // Stored: deflating each part would cost more than the reading under test.
  return convert::frompdf::zip_package_bytes(list, true);
}

// The engine sets the provided faces' folder at start-up.
bool set_fonts() {
  fonts::set_font_dirs({KAVRO_FUZZ_FONT_DIR});
  return true;
}

}  // namespace

void convert_office_input(std::string_view input, convert::Converter format) {
  static const bool fonts_set = set_fonts();
  static MemoryFile package;
  static MemoryFile pdf;
  (void)fonts_set;
  if (input.starts_with("PK")) {
    package.assign(input);
  } else if (const auto zipped = zip_parts(input)) {
    package.assign(*zipped);
  } else {
    return;
  }

  // Refilled before each conversion, so that what one input spends doesn't shrink the allowance of
  // the next.
  convert::convert_budget().remaining_pixels = convert::kConversionPixels;
  convert::convert_budget().remaining_merged_rows = convert::kMergedRows;
  convert::PdfOutput output;
  convert::Status converted;
  switch (format) {
    case convert::Converter::docx:
      converted = convert::convert_docx(output, package.path());
      break;
    case convert::Converter::xlsx:
      converted = convert::convert_xlsx(output, package.path(), "fr");
      break;
    case convert::Converter::pptx:
      converted = convert::convert_pptx(output, package.path());
      break;
    default:
      std::abort();
  }
  if (converted) (void)convert::finish_output(output, pdf.path());
}

}  // namespace kavro::fuzz
