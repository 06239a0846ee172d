// The command frame: the ways a page or document command talks to engines.
//  - the query form: one request to the document's engine (query_document,
//    commands/doc_command.h);
//  - the edit step: the document's working copy changed, with an undo entry
//    (run_edit_step, state/edit_step.h);
//  - the export form: the document's engine writes a new file that the user
//    chose (ask_export_path, then run_export);
//  - the fresh-engine form: work that needs no open document runs on an engine
//    of its own (with_fresh_engine).
// Each form journals nothing; the command's last step does (journaled_reply).
// A form that fails with worker_crashed or worker_timeout hands the document to
// a new engine that reopens its working copy, so unsaved changes and undo
// survive; only a document no engine can open again is forgotten.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/client/engine_process.h"
#include "app/client/supervision.h"
#include "app/commands/context.h"
#include "app/commands/doc_command.h"
#include "app/state/edit_step.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::app {

// Export form, first step: the save dialog with the command's default file name
// and single extension filter, opening on the document's folder. nullopt when
// cancelled; the dialog's own errors (io, file_exists). Shown before any lock
// is taken.
std::expected<std::optional<std::filesystem::path>, ipc::EngineError> ask_export_path(AppContext& app,
                                                                                      std::uint64_t doc,
                                                                                      std::string_view default_name,
                                                                                      std::string_view extension);

// The folder of the document's own file; nullopt when the document is not open.
std::optional<std::filesystem::path> document_folder(AppState& state, std::uint64_t doc);

// The name of the document's own file without its extension, as text, so that
// what is made from it is proposed under that name; "document" when the
// document is not open or its name is empty.
std::string document_stem(AppState& state, std::optional<std::uint64_t> doc);

// Both exist and resolve to the same file.
bool same_existing_file(const std::filesystem::path& a, const std::filesystem::path& b);

// same_file when `destination` and `file` resolve to the same existing file
// (canonical paths, compared component by component); a destination that does
// not exist yet never matches.
std::expected<void, ipc::EngineError> refuse_same_file(const std::filesystem::path& destination,
                                                       const std::filesystem::path& file);

// A command that says so compares its destination with every open document's file.
// same_file when `target` is the file of an open document other than
// `except` (both made canonical; a path that cannot be, such as a file not
// yet there, matches nothing). internal "verrou empoisonné" on a broken lock.
std::expected<void, ipc::EngineError> refuse_open_document_file(AppState& state, const std::filesystem::path& target,
                                                                std::optional<std::uint64_t> except);

// The rest of the export form on document `doc`, its entry locked throughout:
// `destination` may not be the document's own file (same_file, nothing sent);
// `exchange(engine, out)` sends the request with `out`, the text of a new
// "out-{hex}.tmp" in the engine's private directory, and judges the reply;
// only when it succeeds is the out temp put in place at `destination`
// (persist_output), so an unexpected reply leaves the user's file untouched.
// The out temp is removed whatever the outcome.
template <class Exchange>
auto export_with(AppState& state, std::uint64_t doc, const std::filesystem::path& destination, Exchange&& exchange)
    -> std::invoke_result_t<Exchange&, EngineProcess&, const std::string&> {
  using Result = std::invoke_result_t<Exchange&, EngineProcess&, const std::string&>;
  return with_document(state, doc, [&](EngineProcess& engine) -> Result {
    if (auto free = refuse_same_file(destination, engine.path); !free) return Result(std::unexpect, free.error());
    const std::filesystem::path out = temp_path_in(engine.private_dir, "out");
    Result result = exchange(engine, path_text(out));
    if (result) {
      if (auto placed = persist_output(out, destination); !placed) result = Result(std::unexpect, placed.error());
    }
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    return result;
  });
}

// The export form for one request: `request(out)` builds it, the engine must
// answer the reply variant `Expected` (Err: its code; anything else: internal
// "réponse inattendue à {request_name}") within `seconds`.
template <class Expected, class Request>
std::expected<Expected, ipc::EngineError> run_export(AppState& state, std::uint64_t doc,
                                                     const std::filesystem::path& destination, Request&& request,
                                                     std::uint64_t seconds, std::string_view request_name) {
  return export_with(state, doc, destination, [&](EngineProcess& engine, const std::string& out) {
    return expect_resp<Expected>(engine_request(engine, ipc::Req(request(out)), seconds), request_name);
  });
}

// The fresh-engine form: an engine started from the paths kept in the state
// (internal "chemins du worker" when either is unset; the start's own errors)
// runs `work(EngineProcess&)` and is ended whatever the outcome. No document
// lock is taken and no document is forgotten; the engine's own failure is the
// task's (attribute_to_task).
std::expected<EngineProcess, ipc::EngineError> spawn_engine_for_state(AppState& state);

template <class Work>
auto with_fresh_engine(AppState& state, Work&& work) -> std::invoke_result_t<Work&, EngineProcess&> {
  using Result = std::invoke_result_t<Work&, EngineProcess&>;
  auto engine = spawn_engine_for_state(state);
  if (!engine) return Result(std::unexpect, engine.error());
  Result result = work(*engine);
  shutdown_engine(*engine);
  if (!result) attribute_to_task(result.error());
  return result;
}

// The fresh-engine form for a file made from the request alone: the engine
// writes it into its private directory (`request(out)` builds the request for
// that path), and it is put in place at `destination` only when the engine
// answers Done; the private file goes whatever the outcome.
template <class MakeRequest>
std::expected<void, ipc::EngineError> build_on_fresh_engine(AppState& state, const std::filesystem::path& destination,
                                                            MakeRequest&& request, std::uint64_t seconds,
                                                            std::string_view request_name) {
  return with_fresh_engine(state, [&](EngineProcess& engine) -> std::expected<void, ipc::EngineError> {
    const std::filesystem::path out = temp_path_in(engine.private_dir, "out");
    auto done =
        expect_resp<ipc::resp::Done>(engine_request(engine, ipc::Req(request(path_text(out))), seconds), request_name);
    std::expected<void, ipc::EngineError> result;
    if (!done) {
      result = std::unexpected(done.error());
    } else if (auto placed = persist_output(out, destination); !placed) {
      result = std::unexpected(placed.error());
    }
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    return result;
  });
}

// Files picked in a dialog as text, in the dialog's order: entries that are
// not local paths are left out; a path that is not UTF-8 is io.
std::expected<std::vector<std::string>, ipc::EngineError> local_chosen_paths(const std::vector<DialogChoice>& picked);

// A file the application itself writes where the user chose (a calendar file,
// a page image): the whole of `bytes` or the old file unchanged, through a
// Replacement (a new file gets the usual mode of a user's output).
Outcome write_chosen_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kavro::app
