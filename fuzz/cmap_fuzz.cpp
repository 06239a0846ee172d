// Feeds arbitrary ToUnicode maps to their reader, then looks up the codes at
// every offset of the same bytes. Besides the sanitizers, one property is
// checked: a code found is 1 to 4 bytes long and lies within the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/font_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kavro::pdf::UnicodeMap map(bytes);
  if (map.empty()) return 0;
  for (std::size_t at = 0; at < size; ++at) {
    const auto found = map.code_at(bytes, at);
    if (found && (found->second < 1 || found->second > 4 || at + found->second > size)) std::abort();
  }
  return 0;
}
