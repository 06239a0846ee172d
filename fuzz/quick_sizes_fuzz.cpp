// Feeds arbitrary files to the quick page-size reader. The page count it is
// told is what PDFium would report for a file that agrees with itself: the
// largest "/Count" the file writes (1 when none). Besides the sanitizers, one
// property is checked: sizes, when given, are one per expected page.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "memory_file.h"
#include "pdf/quick_sizes.h"

namespace {

// Far more pages than any input of a fuzz run can describe.
constexpr int kMostPages = 1 << 20;

int largest_count(std::string_view text) {
  int largest = 1;
  constexpr std::string_view kKey = "/Count";
  for (std::size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    std::size_t digits = at + kKey.size();
    while (digits < text.size() && text[digits] == ' ') ++digits;
    int count = 0;
    const auto [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), count);
    if (error == std::errc()) largest = std::max(largest, std::min(count, kMostPages));
  }
  return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kavro::fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  file.assign(bytes);
  const int expected = largest_count(bytes);
  const auto sizes = kavro::pdf::quick_page_sizes(file.fd(), size, expected);
  if (sizes && sizes->size() != static_cast<std::size_t>(expected)) std::abort();
  return 0;
}
