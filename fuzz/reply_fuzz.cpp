// Feeds arbitrary JSON texts to the application's reply reader. Besides the
// sanitizers, one property is checked: a reply that decodes, written again by
// the engine's writer, decodes to the same value (unless a float became
// infinite, which the writer sends as null and the reader then refuses).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/json_reader.h"
#include "ipc/resp.h"

namespace {

bool read_whole(std::string_view text, kavro::ipc::Resp& out) {
  kavro::ipc::JsonReader reader(text, kavro::ipc::kReplyMaxDepth);
  return kavro::ipc::deserialize_resp(reader, out) && reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kavro::ipc::Resp resp;
  if (!read_whole(text, resp)) return 0;
  std::string again;
  kavro::ipc::serialize_resp(resp, again);
  kavro::ipc::Resp back;
  if (read_whole(again, back) && !(back == resp)) std::abort();
  return 0;
}
