// Feeds arbitrary files to the privacy report's scan for earlier revisions.
// Besides the sanitizers, one property is checked: the revision ends come in
// ascending order, each inside the file and just past an end-of-file marker
// and its line ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/privacy/privacy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::uint64_t previous = 0;
  for (const std::uint64_t end : kavro::pdf::find_revisions(bytes)) {
    if (end <= previous || end > size) std::abort();
    std::string_view before = bytes.substr(0, end);
    while (before.ends_with('\n') || before.ends_with('\r')) before.remove_suffix(1);
    if (!before.ends_with("%%EOF")) std::abort();
    previous = end;
  }
  return 0;
}
