#include "engine/loop.h"

#include <expected>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/dispatch.h"
#include "engine/limits.h"

namespace kavro::engine {
namespace {

// The reply's JSON, bounded by the frame: a reply too long for one (or for
// memory, which runs out long before its text would) is an error, answered
// in its place, rather than the end of the engine.
std::expected<std::string, ipc::EngineError> reply_json(const ipc::Resp& resp) {
  std::string json;
  try {
    if (!ipc::serialize_resp(resp, json, ipc::kMaxFrameBody - 1)) {
      return std::unexpected(ipc::EngineError::too_large(kLabelReplySize));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(ipc::EngineError::out_of_memory());
  }
  return json;
}

// Encodes and sends one reply; false when the loop must end.
bool send_reply(ipc::ByteSink& output, EngineReply reply) {
  ipc::EngineError refused;
  if (const auto* raw = std::get_if<RawBytes>(&reply)) {
    if (raw->bytes.size() < ipc::kMaxFrameBody) return ipc::write_reply(output, ipc::kReplyRaw, raw->bytes);
    refused = ipc::EngineError::too_large(kLabelReplySize);
  } else {
    auto json = reply_json(std::get<ipc::Resp>(reply));
    if (json) return ipc::write_reply(output, ipc::kReplyJson, *json);
    refused = std::move(json.error());
  }
  reply = error_reply(refused);  // the reply refused is freed first
  std::string json;
  ipc::serialize_resp(std::get<ipc::Resp>(reply), json);
  return ipc::write_reply(output, ipc::kReplyJson, json);
}

}  // namespace

void serve_requests(ipc::ByteSource& input, ipc::ByteSink& output, EngineState& state) {
  std::string body;
  for (;;) {
    // Memory running out outside the dispatcher, where no reply can be made
    // (a request too big to hold, an error reply that cannot be written),
    // ends the engine in order like a broken request.
    try {
      if (ipc::read_frame(input, body) != ipc::FrameStatus::ok) return;
      std::optional<ipc::Req> request = ipc::deserialize_req(body);
      if (!request) return;
      body.clear();
      body.shrink_to_fit();
      if (!send_reply(output, handle_request(state, std::move(*request)))) return;
    } catch (const std::bad_alloc&) {
      return;
    }
    state.spent.clear();
  }
}

}  // namespace kavro::engine
