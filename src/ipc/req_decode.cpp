// The engine's strict request decoder, on the generic record readers: the
// object form, the array form, duplicate and unknown keys and defaults are
// handled once for requests, records and annotations alike.
#include "ipc/record_codec.h"
#include "ipc/req.h"

namespace kavro::ipc {

std::optional<Req> deserialize_req(std::string_view body) {
  JsonReader reader(body);
  codec::Source source{reader, {.count_tagged_levels = true}};
  Req request;
  if (!codec::read_tagged(source, request, schema::kReqNames, "Req") || !reader.finish()) return std::nullopt;
  return request;
}

}  // namespace kavro::ipc
