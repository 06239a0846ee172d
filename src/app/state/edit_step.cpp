#include "app/state/edit_step.h"

#include <optional>
#include <system_error>
#include <variant>

#include "app/client/engine_errors.h"
#include "app/client/engine_request.h"
#include "app/client/supervision.h"
#include "app/client/temp_root.h"
#include "app/state/documents.h"
#include "app/state/journal.h"
#include "app/state/limits.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "app/state/recovery.h"
#include "app/state/undo.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Ends an engine that cannot hold its document any more.
EngineError reopen_failed(EngineProcess& engine, const EngineError& why) {
  record_engine_crash("réouverture impossible : " + std::string(error_code_text(why)));
  if (engine.child) {
    if (auto child = engine.child->lock(); child && **child) {
      (**child)->kill();
      (**child)->wait();
    }
  }
  return EngineError::of(ipc::ErrorCode::worker_crashed);
}

}  // namespace

void write_doc_summary(std::string& out, const DocSummary& summary) {
  ipc::JsonWriter json(out);
  json.begin_object().key("id").u64(summary.id).key("pages").begin_array();
  for (const auto& [width, height] : summary.pages) {
    json.begin_object().key("w").f32(width).key("h").f32(height).end_object();
  }
  json.end_array().key("name").string(summary.name);
  if (summary.undo) json.key("undo").boolean(true);
  if (summary.redo) json.key("redo").boolean(true);
  if (!summary.fp.empty()) json.key("fp").string(summary.fp);
  if (!summary.path.empty()) json.key("path").string(summary.path);
  json.key("modified").boolean(summary.modified).key("locked").boolean(summary.locked);
  if (summary.signatures) json.key("signatures").boolean(true);
  json.end_object();
}

std::expected<PageSizes, EngineError> reopen_document(EngineProcess& engine) {
  const fs::path& file = engine.working_copy ? *engine.working_copy : engine.path;
  const ipc::Req request = ipc::req::Reopen{path_text(file), engine.password};
  auto reply = engine_request(engine, request, kReopenSeconds);
  if (!reply) return std::unexpected(reply.error());

  const auto* json = std::get_if<reply::Json>(&*reply);
  if (json != nullptr) {
    if (const auto* opened = std::get_if<ipc::resp::Opened>(&json->resp)) {
      engine.locked = opened->locked;
      // A working copy's signatures are not the file's.
      if (!engine.working_copy) engine.signatures = opened->signatures;
      auto pages = validate_page_sizes(opened->pages);
      if (!pages) return std::unexpected(reopen_failed(engine, pages.error()));
      engine.page_total = pages->size();
      return std::move(*pages);
    }
    if (const auto* err = std::get_if<ipc::resp::Err>(&json->resp)) {
      return std::unexpected(reopen_failed(engine, parse_error_code(err->text)));
    }
  }
  return std::unexpected(reopen_failed(engine, EngineError::internal("réponse inattendue à Reopen")));
}

DocSummary doc_summary(const EngineProcess& engine, std::uint64_t doc, PageSizes pages) {
  return DocSummary{.id = doc,
                    .pages = std::move(pages),
                    .name = file_name_string(engine.path),
                    .modified = engine.working_copy.has_value(),
                    .locked = engine.locked,
                    .signatures = engine.signatures};
}

namespace {

// What the engine's reply to an edit says; the file it wrote, if any,
// becomes the working copy (`changed`).
std::expected<void, EngineError> take_edit_output(EngineProcess& engine, const EngineReply& reply, const fs::path& out,
                                                  bool& changed) {
  const auto* json = std::get_if<reply::Json>(&reply);
  if (json != nullptr && std::holds_alternative<ipc::resp::Done>(json->resp)) {
    std::error_code error;
    if (!fs::exists(out, error)) return {};
    auto target =
        engine.working_copy ? std::expected<fs::path, EngineError>(*engine.working_copy) : new_working_copy_path();
    if (!target) return std::unexpected(target.error());
    if (auto placed = persist_output(out, *target); !placed) return std::unexpected(placed.error());
    engine.working_copy = *target;
    changed = true;
    return {};
  }
  if (json != nullptr && std::holds_alternative<ipc::resp::Err>(json->resp)) {
    return std::unexpected(parse_error_code(std::get<ipc::resp::Err>(json->resp).text));
  }
  return std::unexpected(EngineError::internal("réponse inattendue"));
}

// The document reopened on the working copy, whatever the step gave; an
// engine that ended wins over the step's own error.
std::expected<DocSummary, EngineError> reopen_after_edit(EngineProcess& engine, std::uint64_t doc,
                                                         const std::expected<void, EngineError>& step,
                                                         const AfterEdit& after) {
  auto reopened = reopen_document(engine);
  if (!reopened && ends_engine(reopened.error())) return std::unexpected(reopened.error());
  if (!step) return std::unexpected(step.error());
  if (!reopened) return std::unexpected(reopened.error());
  if (after) after(engine);
  return doc_summary(engine, doc, std::move(*reopened));
}

}  // namespace

std::expected<DocSummary, EngineError> run_edit_step(AppState& state, std::uint64_t doc, const EditRequest& request,
                                                     std::uint64_t time_limit_seconds, const EditCheck& check,
                                                     const AfterEdit& after) {
  const auto finish = [&](std::expected<DocSummary, EngineError> result) {
    return journal_error(state, std::move(result));
  };
  auto handle = find_document(state, doc);
  if (!handle) return finish(std::unexpected(handle.error()));

  std::expected<DocSummary, EngineError> outcome;
  bool lost = false;
  {
    auto entry = lock_state(**handle);
    if (!entry) return finish(std::unexpected(entry.error()));
    EngineProcess& engine = **entry;

    const std::uint64_t sequence = state.snapshot_sequence.fetch_add(1);
    std::expected<fs::path, EngineError> temp_root = std::unexpected(EngineError::of(ipc::ErrorCode::io));
    if (engine.working_copy) temp_root = session_temp_root();
    std::optional<UndoSnapshot> snapshot = take_undo_snapshot(state, doc, engine.working_copy, sequence, temp_root);
    if (snapshot) snapshot->password = engine.password;

    const fs::path out = temp_path_in(engine.private_dir, "doc");
    // Done without an output file changed nothing, so there is no state to
    // return to: the snapshot of this step is not kept.
    bool changed = false;
    std::expected<void, EngineError> admitted;
    if (check) admitted = check(engine);
    auto reply = admitted ? engine_request(engine, request(path_text(out)), time_limit_seconds)
                          : std::expected<EngineReply, EngineError>(std::unexpect, admitted.error());
    if (!reply) {
      remove_quietly(out);
      outcome = std::unexpected(reply.error());
    } else {
      const std::expected<void, EngineError> step = take_edit_output(engine, *reply, out, changed);
      remove_quietly(out);
      outcome = reopen_after_edit(engine, doc, step, after);
    }

    // A new engine carries on with the changed working copy, so the state
    // before the change is kept for undo as after a success.
    bool revived = false;
    if (!outcome) {
      lost = recover_engine(state, engine, outcome.error());
      revived = ends_engine(outcome.error()) && !lost;
    }
    if ((outcome || revived) && changed) drop_redo_snapshots(state, doc);
    if (outcome && changed) drop_render_tickets(state, doc);
    if ((outcome || revived) && changed && snapshot) {
      push_undo_snapshot(state, doc, std::move(*snapshot));
    } else if (snapshot) {
      dispose_snapshot(*snapshot);
    }
  }
  if (lost) forget_document(state, doc);
  handle->reset();
  if (outcome) outcome->undo = has_undo(state, doc);
  return finish(std::move(outcome));
}

}  // namespace kavro::app
