// Opening documents, whichever way they arrive (the open dialog, the recent
// list, a folder search, the command line, drops): the one routine that
// starts an engine for a file and registers the document.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "app/state/edit_step.h"
#include "app/state/limits.h"
#include "ipc/error.h"

namespace kavro::app {

// Starts an engine for the file and registers it as a new document (recent
// list included). Blocks up to 30 s: call it from a thread that may wait.
// Errors: io (path not UTF-8), already_open with the open document's id,
// too_large "documents ouverts", internal "chemins du worker", the engine's
// start and exchange errors, the engine's refusal (password_required and
// bad_password also keep the path in pending_password_paths), too_large
// "pages" or corrupted page sizes, internal "réponse inattendue à Open".
std::expected<DocSummary, ipc::EngineError> open_document(AppState& state, std::filesystem::path path,
                                                          std::optional<std::string> password);

// The protected file waiting for its password under that file name (the
// newest such; without a name, the newest of all), or no_such_doc.
std::expected<std::filesystem::path, ipc::EngineError> pending_password_path(AppState& state,
                                                                             const std::optional<std::string>& name);

}  // namespace kavro::app
