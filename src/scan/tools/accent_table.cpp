// Build-time tool: the table of accented words that recognition looks words
// up in, made from word lists (one word a line, UTF-8).
//
//   accent_table OUT LIST...
#include <fstream>
#include <iostream>
#include <string>

#include "base/io.h"
#include "scan/ocr/accents.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: accent_table OUT LIST...\n";
    return 2;
  }
  kavro::scan::AccentTableBuilder builder;
  for (int i = 2; i < argc; ++i) {
    auto text = kavro::base::read_regular_file(argv[i], {.follow_links = true, .max_bytes = 256U << 20U});
    if (!text) {
      std::cerr << "accent_table: cannot read " << argv[i] << "\n";
      return 1;
    }
    builder.add_list(*text);
  }
  const std::string table = builder.text();
  if (!kavro::scan::AccentTable::parse(table)) {
    std::cerr << "accent_table: the table made does not read back\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << table;
  out.close();
  if (!out) {
    std::cerr << "accent_table: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
