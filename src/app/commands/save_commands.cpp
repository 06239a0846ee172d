// save_pdf (in place, or a copy where the user chooses) and
// save_previous_version. The engine writes into its private directory; the
// file the user chose is only ever replaced whole, through a hidden sibling.
#include <system_error>
#include <utility>

#include "app/client/edit_limits.h"
#include "app/client/edit_payload.h"
#include "app/client/engine_request.h"
#include "app/commands/created_files.h"
#include "app/commands/doc_command.h"
#include "app/commands/editing_commands.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/state/commit.h"
#include "app/state/journal.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "app/state/recovery.h"
#include "app/state/undo.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Reply numbers of save_pdf; a save that could not read a glyph under a
// zone adds kUnreadUnderZone to its number.
constexpr int kCopyCancelled = 0;
// The base numbers are 1 and 2 so that adding 2 keeps the outcomes apart: a copy gives 1 or 3, a
// save in place 2 or 4.
constexpr int kCopyWritten = 1;
constexpr int kSavedInPlace = 2;
constexpr int kUnreadUnderZone = 2;

// Never throws on a file system error, and a path with no file is fine, so it can run after a
// failure too.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// What a save did with the engine: the result, and whether the engine must be
// let go because a reopening after a written file failed.
struct SaveRun {
  // Holds a reply number even when lost_reopen is set: the save succeeded and only the reopening
  // failed.
  std::expected<int, EngineError> result;
  std::optional<EngineError> lost_reopen;
};

// A written file stays written: a reopening that fails afterwards is kept
// aside (and closes the document when it ended the engine).
SaveRun after_write(int reply, std::expected<PageSizes, EngineError> reopened) {
  if (reopened) return {reply, std::nullopt};
  return {reply, reopened.error()};
}

// Must run with the entry locked. Without edits the engine only closes the document and the commit
// goes ahead with no new file; with edits the engine first writes a temporary file, which the
// commit puts in place.
SaveRun save_in_place(EngineProcess& engine, const ipc::req::Save& edits, bool has_edits) {
  if (!has_edits) {
    if (auto closed = expect_done(engine_request(engine, ipc::req::Close{}, kCloseSeconds)); !closed) {
      return {std::unexpected(closed.error()), std::nullopt};
    }
    Commit commit = commit_to_file(engine, std::nullopt);
    if (commit.written) return after_write(kSavedInPlace, std::move(commit.reopened));
    // A reopening that ended the engine outranks the write error, because the caller decides on
    // recovery from the error it gets.
    if (!commit.reopened && ends_engine(commit.reopened.error())) {
      return {std::unexpected(commit.reopened.error()), std::nullopt};
    }
    return {std::unexpected(commit.written.error()), std::nullopt};
  }

  const fs::path temp = temp_path_in(engine.private_dir, "save");
  // Copied because the edits are const and the output path differs for each kind of save.
  ipc::req::Save request = edits;
  request.out = path_text(temp);
  SaveRun run{std::unexpected(EngineError::of(ErrorCode::io)), std::nullopt};
  auto saved = expect_saved(engine_request(engine, request, kSaveSeconds));
  if (saved) {
    Commit commit = commit_to_file(engine, temp);
    if (commit.written) {
      // *saved is true when a glyph under a zone could not be read, so the number becomes 2 + 2 =
      // 4.
      run = after_write(kSavedInPlace + (*saved ? kUnreadUnderZone : 0), std::move(commit.reopened));
    } else if (!commit.reopened && ends_engine(commit.reopened.error())) {
      run.result = std::unexpected(commit.reopened.error());
    } else {
      run.result = std::unexpected(commit.written.error());
    }
  } else if (ends_engine(saved.error())) {
    run.result = std::unexpected(saved.error());
  } else {
    // The engine survived a refused save, so the document is opened again. The save error is
    // reported if that works, the reopening error if not.
    auto reopened = reopen_document(engine);
    run.result = std::unexpected(reopened ? saved.error() : reopened.error());
  }
  remove_quietly(temp);
  return run;
}

// Writes to a temporary file, copies it to the target, then reopens the source. Must run with the
// entry locked, and the target must not be the document's own file; save_pdf_body sends that case
// to save_in_place.
SaveRun save_copy(EngineProcess& engine, const ipc::req::Save& edits, const fs::path& target) {
  const fs::path temp = temp_path_in(engine.private_dir, "out");
  ipc::req::Save request = edits;
  request.out = path_text(temp);
  // Only a Done (or a Saved) says the engine wrote the whole file: whatever
  // else lies at the temporary path never reaches the user's file.
  auto saved = expect_saved(engine_request(engine, request, kSaveSeconds));
  // Starts as success, so the copy below runs only if the save did not fail. Either error ends up
  // in this one variable.
  std::expected<void, EngineError> written;
  if (!saved) written = std::unexpected(saved.error());
  if (written) written = persist_output(temp, target);
  remove_quietly(temp);
  // An ended engine cannot reopen anything, so the reopening is skipped and the caller recovers
  // from this error.
  if (!written && ends_engine(written.error())) return {std::unexpected(written.error()), std::nullopt};

  // Save closed the document: the engine opens the unchanged source again.
  auto reopened = reopen_document(engine);
  // Reading *saved is valid here: `written` can only hold success if the save did.
  if (written) return after_write(kCopyWritten + (*saved ? kUnreadUnderZone : 0), std::move(reopened));
  if (!reopened && ends_engine(reopened.error())) return {std::unexpected(reopened.error()), std::nullopt};
  return {std::unexpected(written.error()), std::nullopt};
}

std::expected<int, EngineError> save_pdf_body(AppContext& app, std::uint64_t doc, ipc::req::Save edits, bool copy,
                                              const std::string& stem) {
  AppState& state = app.state;
  // Checked before the dialog, so the user is not asked for a path for edits that would then be
  // refused.
  if (auto limits = check_edit_limits(edits.add, edits.remove.size(), edits.fields, edits.texts); !limits) {
    return std::unexpected(limits.error());
  }
  std::optional<fs::path> target;
  if (copy) {
    auto chosen = ask_save_path(app.desktop, stem + ".pdf", "pdf", document_folder(state, doc));
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return kCopyCancelled;
    target = std::move(**chosen);
    // Another document's own file is written only by saving that document.
    if (auto free = refuse_open_document_file(state, *target, doc); !free) return std::unexpected(free.error());
  }
  // Collected before the document is locked, so a failure here leaves the engine untouched.
  auto images = collect_edit_images(state.picked_images, edits.add);
  if (!images) return std::unexpected(images.error());
  edits.images = std::move(*images);
  // Images are not counted because they are gathered for the annotations in `add`, which are.
  const bool has_edits = !edits.add.empty() || !edits.remove.empty() || !edits.fields.empty() || !edits.texts.empty();

  auto handle = find_document(state, doc);
  if (!handle) return std::unexpected(handle.error());
  SaveRun run{std::unexpected(EngineError::of(ErrorCode::io)), std::nullopt};
  bool in_place = false;
  bool lost = false;
  {
    auto entry = lock_state(**handle);
    if (!entry) return std::unexpected(entry.error());
    EngineProcess& engine = **entry;
    // A copy aimed at the document's own file becomes a save in place, so it returns 2 or 4
    // although the page asked for a copy.
    in_place = !target || same_existing_file(*target, engine.path);
    run = in_place ? save_in_place(engine, edits, has_edits) : save_copy(engine, edits, *target);
    if (!run.result) {
      // Recovery needs the entry locked, whereas forgetting the document waits until the block has
      // released it.
      lost = recover_engine(state, engine, run.result.error());
    } else if (run.lost_reopen) {
      lost = recover_engine(state, engine, *run.lost_reopen);
    }
  }
  if (lost) forget_document(state, doc);
  handle->reset();
  // The reply still reports success, so this failure is recorded separately or it would leave no
  // trace.
  if (run.lost_reopen) record_journal_error(state, *run.lost_reopen);
  // Only a successful save in place drops the snapshots; after a copy or a failed save they
  // remain.
  if (run.result && in_place) drop_undo_snapshots(state, doc);
  return run.result;
}

std::expected<std::optional<Created>, EngineError> save_previous_version_body(AppContext& app, std::uint64_t doc,
                                                                              std::uint64_t end,
                                                                              const std::string& stem) {
  auto chosen = ask_export_path(app, doc, stem + ".pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::optional<Created>();
  const fs::path target = std::move(**chosen);
  // No document is named as an exception, whereas save_pdf names the one being saved.
  if (auto free = refuse_open_document_file(app.state, target, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  auto written = run_export<ipc::resp::Done>(
      app.state, doc, target,
      [&](const std::string& out) {
        return ipc::req::PrevVersion{end, out};
      },
      kPrevVersionSeconds, "PrevVersion");
  if (!written) return std::unexpected(written.error());
  return Created{target};
}

}  // namespace

CommandReply save_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  // The output path stays unset here; save_in_place and save_copy each fill in a temporary one on
  // their own copy.
  ipc::req::Save edits;
  args.read("add", [&](ipc::JsonReader& r) { return read_ann_list(r, edits.add); });
  args.read("remove", [&](ipc::JsonReader& r) { return read_object_ref_list(r, edits.remove); });
  args.read("fields", [&](ipc::JsonReader& r) { return read_field_values(r, edits.fields); });
  args.read("texts", [&](ipc::JsonReader& r) { return read_text_edit(r, edits.texts); });
  const bool copy = args.boolean("copy");
  const auto name = args.optional_text("name");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state,
                         save_pdf_body(app, doc, std::move(edits), copy, proposed_document_stem(name, "document")),
                         [](std::string& out, int value) { out = std::to_string(value); });
}

CommandReply save_previous_version_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint64_t end = args.u64("end");
  const auto name = args.optional_text("name");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state,
                         save_previous_version_body(app, doc, end, proposed_stem(name, "version-precedente")),
                         created_writer(app.state));
}

}  // namespace kavro::app
