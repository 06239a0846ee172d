/*
 * Serializes a request by appending to a caller's string, with `encode_request` starting from an
 * empty one; the frame's length prefix is not written here.
 */
#include "app/client/request_encoder.h"

#include "ipc/record_codec.h"

namespace kavro::app {

void write_req(const ipc::Req& request, std::string& out) {
  ipc::JsonWriter w(out);
  ipc::codec::write_tagged(w, request, ipc::schema::kReqNames, ipc::FloatForm::canonical);
}

std::string encode_request(const ipc::Req& request) {
  std::string out;
  write_req(request, out);
  return out;
}

}  // namespace kavro::app
