/*
 * Turns a reply body into an `EngineReply` by its first byte: raw replies keep the remaining bytes
 * as they are, JSON replies go through a depth-limited reader into one Resp. Errors from the
 * reader are passed on as text.
 */
#include "app/client/reply_decoder.h"

#include <utility>

#include "ipc/frame.h"
#include "ipc/record_codec.h"

namespace kavro::app {

std::expected<std::size_t, std::string> resp_variant_from_name(std::string_view name) {
  const auto& names = ipc::schema::kRespNames;
  // The position in the name table is the variant number, so reordering the table renumbers the
  // variants.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(ipc::codec::unknown_variant(name, names));
}

std::expected<ipc::Resp, std::string> read_resp(std::string_view json_text) {
  ipc::JsonReader reader(json_text, ipc::kReplyMaxDepth);
  ipc::Resp resp;
  // `finish` runs only after a whole Resp was read, and both steps leave their failure on the same
  // reader.
  if (!ipc::deserialize_resp(reader, resp) || !reader.finish()) return std::unexpected(reader.error().text());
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
    // Dropping the kind byte shifts the bytes within the existing buffer, which is then moved into
    // the result.
    body.erase(body.begin());
    return reply::Bytes{std::move(body)};
  }
  auto result = decode_reply(std::string_view(body));
  std::string().swap(body);  // the body is released whatever the outcome
  return result;
}

}  // namespace kavro::app
