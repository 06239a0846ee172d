/*
 * Turns engine replies into plain results and replaces a document's own file with new content.
 * commit_to_file checks the file, writes it, renews the stamp, drops the working copy and then
 * reopens, changing the engine's fields in place. A failed check or write returns before the stamp
 * and working_copy are touched.
 */
#include "app/state/commit.h"

#include <system_error>
#include <variant>

#include "app/client/engine_errors.h"
#include "app/client/file_stamp.h"
#include "app/state/limits.h"
#include "app/state/output_files.h"

namespace kavro::app {

namespace fs = std::filesystem;
using ipc::EngineError;

std::expected<void, EngineError> expect_done(std::expected<EngineReply, EngineError> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (const auto* json = std::get_if<reply::Json>(&*reply)) {
    if (std::holds_alternative<ipc::resp::Done>(json->resp)) return {};
    if (const auto* err = std::get_if<ipc::resp::Err>(&json->resp)) return std::unexpected(parse_error_code(err->text));
  }
  return std::unexpected(EngineError::internal("réponse inattendue"));
}

std::expected<bool, EngineError> expect_saved(std::expected<EngineReply, EngineError> reply) {
  if (reply) {
    if (const auto* json = std::get_if<reply::Json>(&*reply)) {
      if (const auto* saved = std::get_if<ipc::resp::Saved>(&json->resp)) return saved->unread;
    }
  }
  // The reply was only looked at so far, so it can still be passed on whole.
  auto done = expect_done(std::move(reply));
  if (!done) return std::unexpected(std::move(done.error()));
  return false;
}

Commit commit_to_file(EngineProcess& engine, const std::optional<fs::path>& content,
                      const std::optional<std::string>& password) {
  Commit commit;
  commit.written = [&]() -> std::expected<void, EngineError> {
    // Without a stamp there is nothing to compare, and the write goes ahead.
    if (engine.stamp && !file_unchanged(engine.path, *engine.stamp, engine.digest, kMaxDigestBytes)) {
      return std::unexpected(EngineError::of(ipc::ErrorCode::file_changed));
    }
    const std::optional<fs::path>& source = content ? content : engine.working_copy;
    if (source) {
      if (auto placed = persist_output(*source, engine.path); !placed) return placed;
    }
    // Taken after the write; with the old stamp, the next commit would take this one's own change
    // for a foreign one.
    StampedFile stamped = stamp_file(engine.path, kMaxDigestBytes);
    engine.stamp = stamped.stamp;
    engine.digest = stamped.digest;
    if (engine.working_copy) {
      std::error_code ignored;
      fs::remove(*engine.working_copy, ignored);
      // Forgotten even when the removal fails, so later commits don't write it again.
      engine.working_copy.reset();
    }
    return {};
  }();
  // Set before the reopening, which receives nothing but the engine. After a failed write the old
  // password stays.
  if (commit.written && password) engine.password = password;
  commit.reopened = reopen_document(engine);
  return commit;
}

}  // namespace kavro::app
