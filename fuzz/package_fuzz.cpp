// Feeds arbitrary archives to the OOXML package reader, read as the office
// converters read: the package relationships, the main part's folder and
// relationships, then every entry by name as bytes and as text. Besides the
// sanitizers, two properties are checked: no entry comes back longer than
// its cap, and part texts are well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "convert/ooxml/package.h"
#include "memory_file.h"

namespace {

// Small enough that the cap, not the input, decides often.
constexpr std::uint64_t kEntryCap = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::convert;
  static kavro::fuzz::MemoryFile file;
  file.assign(std::string_view(reinterpret_cast<const char*>(data), size));
  auto package = open_package(file.path());
  if (!package) return 0;

  PartFinder finder;
  finder.names = archive_names(*package);
  const Relationships root = read_relationships(*package, "_rels/.rels");
  std::string main_part = "word/document.xml";
  for (const auto& [id, target] : root) main_part = resolve_part_target("", target);
  const std::size_t slash = main_part.rfind('/');
  finder.folder = slash == std::string::npos ? std::string() : main_part.substr(0, slash);
  finder.main_relationships =
      read_relationships(*package, finder.folder + "/_rels/" + main_part.substr(slash + 1) + ".rels");
  (void)find_part_by_suffix(finder, "styles.xml");

  for (const std::string& name : finder.names) {
    if (const auto bytes = read_zip_entry(*package, name, kEntryCap); bytes && bytes->size() > kEntryCap) {
      std::abort();
    }
    if (const auto text = read_part_text(*package, name); text && !kavro::base::is_valid_utf8(*text)) std::abort();
  }
  close_package(*package);
  return 0;
}
