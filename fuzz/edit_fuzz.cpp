// Feeds arbitrary JSON values to the four readers of pending page edits.
// Besides the sanitizers, one property is checked: whatever a reader accepts,
// sent in a Save request, the engine's request decoder reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/client/edit_payload.h"
#include "app/client/request_encoder.h"
#include "ipc/json_reader.h"
#include "ipc/req.h"

namespace {

template <class Read>
bool read_whole(std::string_view text, Read read) {
  kavro::ipc::JsonReader reader(text);
  return read(reader) && reader.finish();
}

void check_round_trip(const kavro::ipc::req::Save& save) {
  const kavro::ipc::Req request = save;
  const auto back = kavro::ipc::deserialize_req(kavro::app::encode_request(request));
  if (!back || !(*back == request)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ipc::req::Save save;
  save.out = "o.pdf";
  if (read_whole(text, [&](ipc::JsonReader& r) { return app::read_ann_list(r, save.add); })) check_round_trip(save);
  save = {};
  if (read_whole(text, [&](ipc::JsonReader& r) { return app::read_object_ref_list(r, save.remove); })) {
    check_round_trip(save);
  }
  save = {};
  if (read_whole(text, [&](ipc::JsonReader& r) { return app::read_field_values(r, save.fields); })) {
    check_round_trip(save);
  }
  save = {};
  if (read_whole(text, [&](ipc::JsonReader& r) { return app::read_text_edit(r, save.texts); })) {
    check_round_trip(save);
  }
  return 0;
}
