/*
 * Writes and reads replies through one tagged codec and one name table, kRespNames, so both
 * directions agree on each variant's tag.
 */
#include "ipc/resp.h"

#include "ipc/record_codec.h"

namespace kavro::ipc {

void serialize_resp(const Resp& resp, std::string& out) {
  JsonWriter w(out);
  codec::write_tagged(w, resp, schema::kRespNames, FloatForm::shortest);
}

bool serialize_resp(const Resp& resp, std::string& out, std::size_t limit) {
  JsonWriter w(out, limit);
  codec::write_tagged(w, resp, schema::kRespNames, FloatForm::shortest);
  // Asked after the write, because the writer itself keeps track of whether the limit was passed.
  return !w.over_limit();
}

bool deserialize_resp(JsonReader& reader, Resp& out) {
  codec::Source source{reader};
  return codec::read_tagged(source, out, schema::kRespNames, "Resp");
}

}  // namespace kavro::ipc
