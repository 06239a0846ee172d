// Carrying a document on after its engine died or stalled: a new engine takes
// the document over with its working copy, password and undo history, and only
// a document that no engine can open again is closed.
#pragma once

#include "app/client/engine_process.h"
#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

// The engine program and PDFium directory that start-up found, either may be
// missing.
EnginePaths engine_paths(const AppState& state);

// Called with the document's entry locked, after a command's exchange failed
// with `error`. Anything but worker_crashed or worker_timeout is left alone.
// For those, a new engine is started and reopens the working copy (or the
// document's own file) with the document's password; the error stays the
// command's answer. When that fails, `error` gets doc_closed, and the working
// copy is let go of (kept on disk, its path in `error.detail`) so that closing
// the document does not delete it. Returns true when the caller must forget the
// document once the entry lock is released.
bool recover_engine(AppState& state, EngineProcess& engine, ipc::EngineError& error);

}  // namespace kavro::app
