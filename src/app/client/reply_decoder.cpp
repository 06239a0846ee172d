#include "app/client/reply_decoder.h"

#include <utility>

#include "app/client/record_decoders.h"
#include "ipc/frame.h"
#include "ipc/json_reader.h"

namespace kavro::app {

std::expected<std::size_t, std::string> resp_variant_from_name(std::string_view name) {
  if (const auto index = resp_variant_index(name)) return *index;
  return std::unexpected(unknown_resp_variant(name));
}

std::expected<ipc::Resp, std::string> read_resp(std::string_view json_text) {
  ipc::JsonReader reader(json_text, kReplyMaxDepth);
  ipc::Resp resp;
  if (!read_resp_value(reader, resp) || !reader.finish()) return std::unexpected(reader.error().text());
  return resp;
}

std::expected<EngineReply, std::string> decode_reply(std::string_view body) {
  if (body.empty()) return std::unexpected(std::string("invalid data"));
  const auto kind = static_cast<std::uint8_t>(body.front());
  if (kind == ipc::kReplyRaw) return reply::Bytes{std::string(body.substr(1))};
  if (kind != ipc::kReplyJson) return std::unexpected(std::string("invalid data"));
  auto resp = read_resp(body.substr(1));
  if (!resp) return std::unexpected(std::move(resp.error()));
  return reply::Json{std::move(*resp)};
}

std::expected<EngineReply, std::string> decode_reply(std::string&& body) {
  if (!body.empty() && static_cast<std::uint8_t>(body[0]) == ipc::kReplyRaw) {
    body.erase(body.begin());
    return reply::Bytes{std::move(body)};
  }
  auto result = decode_reply(std::string_view(body));
  std::string().swap(body);  // the body is released whatever the outcome
  return result;
}

}  // namespace kavro::app
