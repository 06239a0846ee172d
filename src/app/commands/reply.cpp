/*
 * Turns errors and optional texts into the JSON the page receives. Engine errors take one of two
 * routes: error_to_invoke_value builds the body of a rejected command, while error_payload and
 * write_error_payload build a record in two steps, so a caller can add a file name in between.
 * Both use the same code, reason and message lookups, but only the first logs internal errors and
 * reports closed documents.
 */
#include "app/commands/reply.h"

#include <cstdio>

#include "app/client/engine_errors.h"
#include "ipc/json_writer.h"

namespace kavro::app {

CommandReply CommandReply::rejected_text(std::string_view text) {
  CommandReply reply{Kind::rejected, {}};
  // Quoted and escaped as a JSON string, so the body is valid JSON like the error objects.
  ipc::append_json_string(reply.body, text);
  return reply;
}

CommandReply CommandReply::rejected(const ipc::EngineError& error, std::optional<std::string_view> name) {
  return {Kind::rejected, error_to_invoke_value(error, name)};
}

ErrorPayload error_payload(const ipc::EngineError& error) {
  // The name starts empty because the engine error carries none.
  ErrorPayload payload{error_code_text(error), ipc::reason_code(error.reason), error_message(error), std::nullopt,
                       std::nullopt};
  if (error.code == ipc::ErrorCode::already_open) payload.doc = error.doc_id;
  return payload;
}

void write_error_payload(std::string& out, const ErrorPayload& payload) {
  ipc::JsonWriter json(out);
  json.begin_object().key("code").string(payload.code);
  if (!payload.reason.empty()) json.key("reason").string(payload.reason);
  json.key("message").string(payload.message);
  if (payload.doc) json.key("doc").u64(*payload.doc);
  if (payload.name) json.key("name").string(*payload.name);
  json.end_object();
}

std::string error_to_invoke_value(const ipc::EngineError& error, std::optional<std::string_view> name) {
  if (error.code == ipc::ErrorCode::internal) {
    const std::string line = "[interne] " + error.detail + "\n";
    (void)std::fputs(line.c_str(), stderr);
  }
  std::string out;
  ipc::JsonWriter json(out);
  json.begin_object().key("code").string(error_code_text(error));
  // An error without a reason gives an empty text here, and the key is then left out.
  if (const std::string_view reason = ipc::reason_code(error.reason); !reason.empty())
    json.key("reason").string(reason);
  if (error.code == ipc::ErrorCode::already_open) json.key("doc").u64(error.doc_id);
  json.key("message").string(error_message(error));
  if (name) json.key("name").string(*name);
  // A document closed after its engine failed: the page closes its tab, and
  // names the working copy kept on disk.
  if (error.doc_closed) {
    // The detail reaches the page only in this case; for an internal error it otherwise goes just
    // to standard error.
    json.key("closed").boolean(true);
    if (!error.detail.empty()) json.key("detail").string(error.detail);
  }
  json.end_object();
  return out;
}

CommandReply reply_optional_string(const std::expected<std::optional<std::string>, ipc::EngineError>& result) {
  if (!result) return CommandReply::rejected(result.error());
  // An absent text becomes null, while a present but empty one stays "".
  if (!*result) return CommandReply::null();
  std::string out;
  ipc::append_json_string(out, **result);
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
