// Feeds arbitrary scripts to the renaming of field names inside them, as a
// joined file's form scripts reach it. Besides the sanitizers, one property
// is checked: a renaming only ever adds the new names' suffix, so taking the
// suffix out again gives the script back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "pdf/pages/script_names.h"

namespace {

// A byte no seed holds, so that what it marks is the renaming's alone.
constexpr char kMark = '\x01';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  if (script.find(kMark) != std::string_view::npos) return 0;
  static const std::map<std::string, std::string> kRenamed = {
      {"a", std::string("a") + kMark}, {"price", std::string("price") + kMark}, {"SUM", std::string("SUM") + kMark}};
  const auto renamed = kavro::pdf::rename_script_fields(script, kRenamed);
  if (!renamed) return 0;
  std::string back;
  for (const char c : *renamed) {
    if (c != kMark) back += c;
  }
  if (back != script || *renamed == script) std::abort();
  return 0;
}
