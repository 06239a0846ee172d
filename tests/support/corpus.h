// Where the corpus of real documents is: where install-corpus.sh puts it
// unless KAVRO_CORPUS names another place. Tests that read it skip
// themselves when the file they need is not there.
#pragma once

#include <cstdlib>
#include <string>

namespace kavro::test {

inline std::string corpus_dir() {
  const char* dir = std::getenv("KAVRO_CORPUS");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/corpus";
}

inline std::string corpus_pdfs() { return corpus_dir() + "/pdf"; }
inline std::string corpus_office() { return corpus_dir() + "/office"; }

}  // namespace kavro::test
