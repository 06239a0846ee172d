#include "app/client/engine_request.h"

#include <optional>
#include <string>
#include <utility>

#include "app/client/reply_decoder.h"
#include "app/client/request_encoder.h"
#include "app/client/supervision.h"

namespace kavro::app {

std::expected<EngineReply, ipc::EngineError> engine_request(EngineProcess& engine, const ipc::Req& request,
                                                            std::uint64_t time_limit_seconds) {
  const std::string body = encode_request(request);
  // The JSON is decoded inside the exchange, so that a reply that is not one
  // Resp counts as the engine's crash; raw bytes are taken over afterwards.
  std::optional<ipc::Resp> resp;
  const ReplyCheck decode_json = [&resp](const ReplyFrame& frame) -> std::optional<std::string> {
    if (frame.kind != ipc::kReplyJson) return std::nullopt;
    auto decoded = read_resp(frame.payload);
    if (!decoded) return std::move(decoded.error());
    resp = std::move(*decoded);
    return std::nullopt;
  };
  auto frame = engine_exchange(engine, body, reply_limit_for(request), time_limit_seconds, decode_json);
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (frame->kind == ipc::kReplyRaw) return EngineReply(reply::Bytes{std::move(frame->payload)});
  return EngineReply(reply::Json{std::move(*resp)});
}

}  // namespace kavro::app
