// Where the corpus of real documents is: where install-corpus.sh puts it
// unless KAVRO_CORPUS names another place. Tests that read it skip
// themselves when the file they need is not there.
#pragma once

#include <cstdlib>
#include <string>

namespace kavro::test {

inline std::string corpus_pdfs() {
  const char* dir = std::getenv("KAVRO_CORPUS");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/corpus") + "/pdf";
}

}  // namespace kavro::test
