// apply_edits, undo_pages and redo_pages: a change goes through the edit
// step; an undo puts the newest snapshot back as the working copy (or drops
// the working copy when the snapshot stands for the document's own file) and
// keeps the state it leaves for a redo, which does the same the other way.
#include <system_error>
#include <utility>

#include "app/client/edit_limits.h"
#include "app/client/edit_payload.h"
#include "app/client/engine_request.h"
#include "app/client/temp_root.h"
#include "app/commands/doc_command.h"
#include "app/commands/editing_commands.h"
#include "app/commands/limits.h"
#include "app/state/commit.h"
#include "app/state/documents.h"
#include "app/state/edit_step.h"
#include "app/state/journal.h"
#include "app/state/output_files.h"
#include "app/state/recovery.h"
#include "app/state/undo.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Journaled: by the edit step, or here for a failure before it.
std::expected<DocSummary, EngineError> apply_edits_body(AppState& state, std::uint64_t doc, ipc::req::Save edits) {
  const auto refuse = [&](const EngineError& error) {
    return journal_error(state, std::expected<DocSummary, EngineError>(std::unexpect, error));
  };
  if (auto limits = check_edit_limits(edits.add, edits.remove.size(), edits.fields, edits.texts); !limits) {
    return refuse(limits.error());
  }
  auto images = collect_edit_images(state.picked_images, edits.add);
  if (!images) return refuse(images.error());
  edits.images = std::move(*images);
  // Empty lists still go to the engine: the front end asked for a new state.
  return run_edit_step(
      state, doc,
      [&](const std::string& out) {
        ipc::req::Save request = edits;
        request.out = out;
        return ipc::Req(std::move(request));
      },
      kSaveSeconds);
}

// Puts the state the snapshot stands for back as the working copy.
std::expected<void, EngineError> restore_snapshot(EngineProcess& engine, const UndoSnapshot& snapshot) {
  if (snapshot.own_file) {
    if (engine.working_copy) {
      std::error_code ignored;
      fs::remove(*engine.working_copy, ignored);
      engine.working_copy.reset();
    }
    return {};
  }
  auto target =
      engine.working_copy ? std::expected<fs::path, EngineError>(*engine.working_copy) : new_working_copy_path();
  if (!target) return std::unexpected(target.error());
  if (auto placed = persist_output(snapshot.path, *target); !placed) return placed;
  engine.working_copy = *target;
  return {};
}

using SnapshotLists = Locked<std::map<std::uint64_t, std::vector<UndoSnapshot>>>;

// Undo (`back`) puts the newest undo entry back and keeps the state it leaves
// for redo (unless `keep_left` is false); redo puts the newest redo entry back
// and keeps the state it leaves for undo.
std::expected<DocSummary, EngineError> step_history(AppState& state, std::uint64_t doc, bool back, bool keep_left) {
  SnapshotLists& from = back ? state.undo : state.redo;
  const auto keep = [&](UndoSnapshot snapshot, bool on_undo) {
    if (on_undo) {
      push_undo_snapshot(state, doc, std::move(snapshot));
    } else {
      push_redo_snapshot(state, doc, std::move(snapshot));
    }
  };
  auto handle = find_document(state, doc);
  if (!handle) return std::unexpected(handle.error());
  std::expected<DocSummary, EngineError> outcome;
  bool lost = false;
  {
    auto entry = lock_state(**handle);
    if (!entry) return std::unexpected(entry.error());
    EngineProcess& engine = **entry;

    std::optional<UndoSnapshot> snapshot;
    {
      auto lists = lock_state(from);
      if (!lists) return std::unexpected(lists.error());
      const auto it = (*lists)->find(doc);
      if (it == (*lists)->end() || it->second.empty()) return std::unexpected(EngineError::of(ErrorCode::no_such_doc));
      // A snapshot file removed behind our back cannot be restored. It stays
      // the newest entry: skipping it would step over the states before it
      // as well, so the same step fails again and the document keeps its state.
      if (std::error_code error; !it->second.back().own_file && !fs::is_regular_file(it->second.back().path, error)) {
        return std::unexpected(EngineError::of(ErrorCode::io));
      }
      snapshot = std::move(it->second.back());
      it->second.pop_back();
      if (it->second.empty()) (*lists)->erase(it);
    }

    // The state this step leaves, kept for the opposite step.
    std::optional<UndoSnapshot> left;
    if (keep_left) {
      std::expected<fs::path, EngineError> temp_root = std::unexpected(EngineError::of(ErrorCode::io));
      if (engine.working_copy) temp_root = session_temp_root();
      left = copy_state_snapshot(doc, engine.working_copy, state.snapshot_sequence.fetch_add(1), temp_root);
      if (left) left->password = engine.password;
    }

    bool restored_ok = false;
    if (auto closed = expect_done(engine_request(engine, ipc::req::Close{}, kCloseSeconds)); !closed) {
      outcome = std::unexpected(closed.error());
    } else {
      const auto restored = restore_snapshot(engine, *snapshot);
      restored_ok = restored.has_value();
      if (restored_ok) engine.password = snapshot->password;
      auto reopened = reopen_document(engine);
      if (!reopened) {
        outcome = std::unexpected(reopened.error());
      } else if (!restored) {
        outcome = std::unexpected(restored.error());
      } else {
        dispose_snapshot(*snapshot);
        drop_render_tickets(state, doc);
        outcome = doc_summary(engine, doc, std::move(*reopened));
      }
    }
    if (!outcome) {
      // A state that could not be restored stays the newest, so the same step
      // can be asked for again; one that was restored before the engine
      // ended is the new engine's document, and its snapshot is spent.
      lost = recover_engine(state, engine, outcome.error());
      if (lost || (restored_ok && ends_engine(outcome.error()))) {
        dispose_snapshot(*snapshot);
        if (left && !lost) keep(std::move(*left), !back);
        left.reset();
      } else {
        keep(std::move(*snapshot), back);
      }
    }
    if (left) {
      if (outcome) {
        keep(std::move(*left), !back);
      } else {
        dispose_snapshot(*left);
      }
    }
  }
  if (lost) forget_document(state, doc);
  handle->reset();
  if (back && !keep_left) drop_redo_snapshots(state, doc);
  if (outcome) {
    outcome->undo = has_undo(state, doc);
    outcome->redo = has_redo(state, doc);
  }
  return outcome;
}

}  // namespace

CommandReply apply_edits_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  ipc::req::Save edits;
  args.read("add", [&](ipc::JsonReader& r) { return read_ann_list(r, edits.add); });
  args.read("remove", [&](ipc::JsonReader& r) { return read_object_ref_list(r, edits.remove); });
  args.read("fields", [&](ipc::JsonReader& r) { return read_field_values(r, edits.fields); });
  args.read("texts", [&](ipc::JsonReader& r) { return read_text_edit(r, edits.texts); });
  if (!args.ok()) return args.rejection();
  auto result = apply_edits_body(app.state, doc, std::move(edits));
  if (!result) return CommandReply::rejected(result.error());
  std::string out;
  out.reserve(128);
  write_doc_summary(out, *result);
  return CommandReply::json(std::move(out));
}

CommandReply undo_pages_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  // false when the front end takes back a step of its own (leaving a saved
  // annotation it took up untouched): that step is not one to redo.
  bool redo = true;
  args.read_optional("redo", [&](ipc::JsonReader& r) { return r.read_bool(redo); });
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, step_history(app.state, doc, true, redo), write_doc_summary);
}

CommandReply redo_pages_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, step_history(app.state, doc, false, true), write_doc_summary);
}

}  // namespace kavro::app
