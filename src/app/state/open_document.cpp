#include "app/state/open_document.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>
#include <variant>

#include "app/client/engine_errors.h"
#include "app/client/engine_request.h"
#include "app/client/file_stamp.h"
#include "app/client/supervision.h"
#include "app/state/limits.h"
#include "app/state/paths.h"
#include "app/state/recent.h"
#include "base/threads.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

bool is_password_error(const EngineError& error) {
  return error.code == ErrorCode::password_required || error.code == ErrorCode::bad_password;
}

// The page sizes of the engine's answer to Open, or why the file is refused.
std::expected<PageSizes, EngineError> classify_open_reply(AppState& state, const fs::path& path, EngineProcess& engine,
                                                          const EngineReply& reply) {
  const auto* json = std::get_if<reply::Json>(&reply);
  if (json != nullptr) {
    if (const auto* opened = std::get_if<ipc::resp::Opened>(&json->resp)) {
      engine.locked = opened->locked;
      engine.signatures = opened->signatures;
      return validate_page_sizes(opened->pages);
    }
    if (const auto* err = std::get_if<ipc::resp::Err>(&json->resp)) {
      EngineError error = parse_error_code(err->text);
      if (is_password_error(error)) {
        auto pending = lock_state(state.pending_password_paths);
        if (!pending) return std::unexpected(pending.error());
        std::erase(**pending, path);
        if ((*pending)->size() == kMaxPendingPasswords) (*pending)->erase((*pending)->begin());
        (*pending)->push_back(path);
      }
      return std::unexpected(std::move(error));
    }
  }
  return std::unexpected(EngineError::internal("réponse inattendue à Open"));
}

}  // namespace

std::expected<fs::path, EngineError> pending_password_path(AppState& state, const std::optional<std::string>& name) {
  auto pending = lock_state(state.pending_password_paths);
  if (!pending) return std::unexpected(pending.error());
  for (auto it = (*pending)->rbegin(); it != (*pending)->rend(); ++it) {
    if (!name || file_name_string(*it) == *name) return *it;
  }
  return std::unexpected(EngineError::of(ErrorCode::no_such_doc));
}

std::expected<DocSummary, EngineError> open_document(AppState& state, fs::path path,
                                                     std::optional<std::string> password) {
  {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (!error) path = std::move(canonical);
  }
  if (!is_valid_utf8(path.native())) return std::unexpected(EngineError::of(ErrorCode::io));
  // A folder, pipe or device is refused before anything reads it: a FIFO in
  // a document's place would hold every reader until a writer came.
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return std::unexpected(EngineError::with_reason(ErrorCode::io, ipc::ErrorReason::not_regular));
  }

  // One decision for the already-open check, the limit and the registration,
  // so two opens at once cannot both pass them.
  auto admission = state.admit_document(path);
  if (!admission) return std::unexpected(admission.error());

  const fs::path* engine_exe = state.engine_exe.get();
  const fs::path* pdfium_dir = state.pdfium_dir.get();
  if (engine_exe == nullptr || pdfium_dir == nullptr) {
    return std::unexpected(EngineError::internal("chemins du worker"));
  }
  auto engine = spawn_engine(*engine_exe, *pdfium_dir);
  if (!engine) return std::unexpected(engine.error());

  // From here on a failure drops the engine record, which ends the engine.
  // The file's stamp and digest are taken while the engine opens it: reading
  // a large file takes about as long as opening it.
  std::expected<EngineReply, EngineError> reply = std::unexpected(EngineError::internal("Open"));
  StampedFile stamped;
  base::for_each_index(2, 2, [&](std::size_t task) {
    if (task == 0) {
      reply = engine_request(*engine, ipc::req::Open{path.native(), password}, kOpenSeconds);
    } else {
      stamped = stamp_file(path, kMaxDigestBytes);
    }
  });
  if (!reply) return std::unexpected(reply.error());
  auto pages = classify_open_reply(state, path, *engine, *reply);
  if (!pages) return std::unexpected(pages.error());

  const std::uint64_t id = state.next_doc_id.fetch_add(1) + 1;
  engine->path = path;
  engine->password = std::move(password);
  engine->page_total = pages->size();
  engine->stamp = stamped.stamp;
  engine->digest = stamped.digest;
  const std::string fingerprint = engine->stamp ? file_fingerprint(*engine->stamp) : std::string();
  const bool locked = engine->locked;
  const bool signatures = engine->signatures;

  auto handle = std::make_shared<Locked<EngineProcess>>(std::in_place, std::move(*engine));
  if (auto registered = state.register_document(std::move(*admission), id, std::move(handle)); !registered) {
    return std::unexpected(registered.error());
  }
  {
    auto pending = lock_state(state.pending_password_paths);
    if (!pending) return std::unexpected(pending.error());
    std::erase(**pending, path);
  }
  add_recent_file(state, path);
  return DocSummary{.id = id,
                    .pages = std::move(*pages),
                    .name = file_name_string(path),
                    .fp = fingerprint,
                    .path = path_text(path),
                    .locked = locked,
                    .signatures = signatures};
}

}  // namespace kavro::app
