// Feeds arbitrary content streams to the content-stream tokenizer. Besides
// the sanitizers, two properties are checked: every object lies within the
// content, after the one before it, and the reading ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/content_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  kavro::pdf::ContentScanner scanner(content);
  kavro::pdf::ContentObject object;
  std::size_t previous_end = 0;
  // Each object takes at least one byte, so more objects than bytes means
  // the reading no longer moves on.
  for (std::size_t count = 0; scanner.next(object); ++count) {
    if (count > size || object.begin < previous_end || object.begin > object.end || object.end > size) std::abort();
    previous_end = object.end;
  }
  return 0;
}
