// Feeds arbitrary bodies to the request decoder and to the generic JSON value.
// Besides the sanitizers, one property is checked: a value that parses writes
// back in sorted form, and that text parses and writes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/json_reader.h"
#include "ipc/req.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)kavro::ipc::deserialize_req(body);

  kavro::ipc::JsonValue value;
  kavro::ipc::JsonError error;
  if (kavro::ipc::parse_json_value(body, value, error)) {
    std::string once;
    kavro::ipc::write_json_sorted(value, once);
    kavro::ipc::JsonValue again;
    if (!kavro::ipc::parse_json_value(once, again, error)) std::abort();
    std::string twice;
    kavro::ipc::write_json_sorted(again, twice);
    if (once != twice) std::abort();
  }
  return 0;
}
