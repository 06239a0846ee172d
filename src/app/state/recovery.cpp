/*
 * Replaces a failed engine and has the new one reopen the document, or marks the document closed
 * when either step fails.
 */
#include "app/state/recovery.h"

#include "app/client/supervision.h"
#include "app/state/edit_step.h"
#include "app/state/paths.h"

namespace kavro::app {

EnginePaths engine_paths(const AppState& state) {
  return {state.engine_exe.get() ? std::optional(*state.engine_exe.get()) : std::nullopt,
          state.pdfium_dir.get() ? std::optional(*state.pdfium_dir.get()) : std::nullopt};
}

bool recover_engine(AppState& state, EngineProcess& engine, ipc::EngineError& error) {
  if (!ends_engine(error)) return false;
  if (auto fresh = spawn_engine_for_paths(engine_paths(state))) {
    replace_engine_process(engine, std::move(*fresh));
    if (reopen_document(engine)) return false;
  }
  error.doc_closed = true;
  // The path is copied into the error before the reset, which would otherwise lose the only name
  // shown here for the file left on disk.
  if (engine.working_copy) {
    error.detail = path_text(*engine.working_copy);
    engine.working_copy.reset();
  }
  return true;
}

}  // namespace kavro::app
