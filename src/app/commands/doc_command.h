// The shape every document command shares: one open document looked up and
// held for a whole exchange with its engine, the reply classified, a dead or
// stalled engine's document forgotten, and the result journaled and turned
// into the command's reply. Commands that change a document use the edit
// step (state/edit_step.h) instead of with_document.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/client/engine_errors.h"
#include "app/client/engine_reply.h"
#include "app/client/engine_request.h"
#include "app/client/supervision.h"
#include "app/commands/reply.h"
#include "app/state/app_state.h"
#include "app/state/documents.h"
#include "app/state/journal.h"
#include "app/state/recovery.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::app {

// Runs `work(EngineProcess&)` on document `doc` with its entry locked, so
// every exchange with one engine runs alone. After worker_crashed or
// worker_timeout a new engine takes the document over; only when that fails is
// the document forgotten, once the entry lock is released.
// Not journaled: the command does that last, with journaled_reply.
template <class Work>
auto with_document(AppState& state, std::uint64_t doc, Work&& work) -> std::invoke_result_t<Work&, EngineProcess&> {
  using Result = std::invoke_result_t<Work&, EngineProcess&>;
  auto handle = find_document(state, doc);
  if (!handle) return Result(std::unexpect, handle.error());
  bool lost = false;
  Result result = [&]() -> Result {
    auto entry = lock_state(**handle);
    if (!entry) return Result(std::unexpect, entry.error());
    Result done = work(**entry);
    if (!done) lost = recover_engine(state, **entry, done.error());
    return done;
  }();
  if (lost) forget_document(state, doc);
  return result;
}

// internal "réponse inattendue à {request}".
inline ipc::EngineError unexpected_reply(std::string_view request) {
  return ipc::EngineError::internal("réponse inattendue à " + std::string(request));
}

// The reply variant `Expected`, the engine's Err as its error, anything else
// (raw bytes included) internal "réponse inattendue à {request}".
template <class Expected>
std::expected<Expected, ipc::EngineError> expect_resp(std::expected<EngineReply, ipc::EngineError> reply,
                                                      std::string_view request) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto* json = std::get_if<reply::Json>(&*reply);
  if (json == nullptr) return std::unexpected(unexpected_reply(request));
  if (auto* wanted = std::get_if<Expected>(&json->resp)) return std::move(*wanted);
  if (const auto* err = std::get_if<ipc::resp::Err>(&json->resp)) return std::unexpected(parse_error_code(err->text));
  return std::unexpected(unexpected_reply(request));
}

// Raw bytes (a page image); the engine's Err as its error; any JSON reply
// internal "réponse inattendue à {request}".
std::expected<std::string, ipc::EngineError> expect_bytes(std::expected<EngineReply, ipc::EngineError> reply,
                                                          std::string_view request);

// The query pattern for one request: the document's engine answers `request`
// within `seconds` with the variant `Expected`.
template <class Expected>
std::expected<Expected, ipc::EngineError> query_document(AppState& state, std::uint64_t doc, const ipc::Req& request,
                                                         std::uint64_t seconds, std::string_view request_name) {
  return with_document(state, doc, [&](EngineProcess& engine) {
    return expect_resp<Expected>(engine_request(engine, request, seconds), request_name);
  });
}

// The command's last step: a failure is journaled (cancelled and already_open
// are not) and becomes the rejection; a value is written by `write(out, value)`.
template <class T, class Write>
CommandReply journaled_reply(AppState& state, std::expected<T, ipc::EngineError> result, Write&& write) {
  result = journal_error(state, std::move(result));
  if (!result) return CommandReply::rejected(result.error());
  std::string out;
  out.reserve(128);
  write(out, *result);
  return CommandReply::json(std::move(out));
}

// As journaled_reply, for raw bytes handed over unchanged.
CommandReply journaled_bytes(AppState& state, std::expected<std::string, ipc::EngineError> result);

}  // namespace kavro::app
