#include "engine/loop.h"

#include <new>

#include "engine/dispatch.h"

namespace kavro::engine {
namespace {

// Encodes and sends one reply; false when the loop must end.
bool send_reply(ipc::ByteSink& output, const EngineReply& reply) {
  if (const auto* raw = std::get_if<RawBytes>(&reply)) {
    return ipc::write_reply(output, ipc::kReplyRaw, raw->bytes);
  }
  std::string json;
  ipc::serialize_resp(std::get<ipc::Resp>(reply), json);
  return ipc::write_reply(output, ipc::kReplyJson, json);
}

}  // namespace

void serve_requests(ipc::ByteSource& input, ipc::ByteSink& output, EngineState& state) {
  std::string body;
  while (ipc::read_frame(input, body) == ipc::FrameStatus::ok) {
    std::optional<ipc::Req> request;
    try {
      request = ipc::deserialize_req(body);
    } catch (const std::bad_alloc&) {
      return;  // a request too big to hold ends the engine like a broken one
    }
    if (!request) return;
    body.clear();
    body.shrink_to_fit();
    const EngineReply reply = handle_request(state, std::move(*request));
    if (!send_reply(output, reply)) return;
    state.spent.clear();
  }
}

}  // namespace kavro::engine
