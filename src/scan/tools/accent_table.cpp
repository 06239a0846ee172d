// Build-time tool: the table of accented words that recognition looks words
// up in, made from word lists (one word a line, UTF-8).
//
//   accent_table OUT L:LIST... [L=SPELLINGS...]
//
// L is the list's language, a letter of "fdispe" (French, German, Italian,
// Spanish, Portuguese, English), or "n" for place names of no one language;
// "L=" gives words that language writes only as given (see add_spellings).
#include <fstream>
#include <iostream>
#include <string>

#include "base/io.h"
#include "scan/ocr/accents.h"

int main(int argc, char** argv) {
  using kavro::scan::kLanguageLetters;
  if (argc < 3) {
    std::cerr << "usage: accent_table OUT L:LIST... [L=SPELLINGS...]\n";
    return 2;
  }
  kavro::scan::AccentTableBuilder builder;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t language = arg.empty() ? std::string::npos : kLanguageLetters.find(arg[0]);
    const bool names = arg.starts_with("n:");
    if (arg.size() < 3 || (arg[1] != ':' && arg[1] != '=') || (language == std::string::npos && !names)) {
      std::cerr << "accent_table: " << arg << " is not L:LIST or L=SPELLINGS\n";
      return 2;
    }
    const std::string path = arg.substr(2);
    auto text = kavro::base::read_regular_file(path, {.follow_links = true, .max_bytes = 256U << 20U});
    if (!text) {
      std::cerr << "accent_table: cannot read " << path << "\n";
      return 1;
    }
    if (names) {
      builder.add_list(*text, kavro::scan::kNames);
    } else if (arg[1] == ':') {
      builder.add_list(*text, static_cast<kavro::scan::Languages>(1U << language));
    } else {
      builder.add_spellings(*text, static_cast<kavro::scan::Language>(language));
    }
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
