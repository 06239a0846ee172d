/*
 * Classifies an engine's answer as raw bytes or an error, and passes a bytes result through
 * journal_error before it becomes the command's reply.
 */
#include "app/commands/doc_command.h"

namespace kavro::app {

std::expected<std::string, ipc::EngineError> expect_bytes(std::expected<EngineReply, ipc::EngineError> reply,
                                                          std::string_view request) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (auto* bytes = std::get_if<reply::Bytes>(&*reply)) return std::move(bytes->data);
  // Bytes was ruled out above, so std::get counts on Json being the only other alternative; with a
  // third one it would throw.
  const auto& resp = std::get<reply::Json>(*reply).resp;
  if (const auto* err = std::get_if<ipc::resp::Err>(&resp)) return std::unexpected(parse_error_code(err->text));
  return std::unexpected(unexpected_reply(request));
}

CommandReply journaled_bytes(AppState& state, std::expected<std::string, ipc::EngineError> result) {
  result = journal_error(state, std::move(result));
  if (!result) return CommandReply::rejected(result.error());
  return CommandReply::bytes(std::move(*result));
}

}  // namespace kavro::app
