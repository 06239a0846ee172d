// Converts arbitrary Word documents to PDF, from memory (see office_input.h for the
// input's two forms). Only the sanitizers check the run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "office_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavro::fuzz::convert_office_input(std::string_view(reinterpret_cast<const char*>(data), size),
                                    kavro::convert::Converter::docx);
  return 0;
}
