// Converts arbitrary plain-text files to PDF as the engine does: the bytes
// decoded (UTF-8 or else Latin-1), laid out in the monospaced face and
// paginated, the PDF finished with its fonts embedded. Only the sanitizers
// check the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/to_pdf.h"
#include "fonts/font_dirs.h"
#include "memory_file.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro;
  static const bool fonts_set = [] {
    fonts::set_font_dirs({KAVRO_FUZZ_FONT_DIR});
    return true;
  }();
  // The converter is chosen by the file's extension, which a memory file
  // has none of.
  static const fuzz::ScratchFolder folder;
  static const fuzz::MemoryFile pdf;
  (void)fonts_set;
  const std::string input = folder.write("input.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  (void)convert::files_to_pdf({input}, pdf.path(), "fr");
  return 0;
}
