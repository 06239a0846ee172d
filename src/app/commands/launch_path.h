// The launch path: files from outside the page (command line, drops, second
// starts) wait in a queue until the front end is ready, and are opened at
// once and reported by events afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/desktop.h"
#include "ipc/error.h"

namespace kavro::app {

// Whether a file from outside the page is taken: a name with the extension
// "pdf" in any letter case (a name that is only ".pdf" has none), and a
// regular file once symbolic links are followed.
bool is_launch_pdf(const std::filesystem::path& path);

// Keeps the first 8 acceptable PDFs of `paths`. Before the front end is
// ready they wait in the launch queue (at most 8, older first); afterwards
// a thread of their own opens them one by one with emit_open_result and the
// main window is brought to the front. Never fails; a broken queue lock
// drops the files.
void open_or_queue_paths(AppState& state, Desktop& desktop, std::vector<std::filesystem::path> paths);

// Opens each path (no password) and sends "pdf-opened" with its summary or
// "pdf-error" with its error payload. Not journaled.
void emit_open_result(AppState& state, Desktop& desktop, const std::vector<std::filesystem::path>& paths);

// Sends "pdf-opening" with {"name":..} before a file is opened, so that the
// page can show its tab at once while the engine reads it.
void emit_opening(Desktop& desktop, const std::filesystem::path& path);

// The error payload of a file from outside the page: it names the file, so
// that several failures at once can each be told apart.
void write_launch_error(std::string& out, const ipc::EngineError& error, const std::filesystem::path& path);

// Sends "drag-hover" with the value.
void emit_drag_hover(Desktop& desktop, bool hovering);

// The files a second start names: its arguments (its own program path
// already removed, as the shell hands them over) joined to its working
// directory; absolute ones stay as they are.
std::vector<std::filesystem::path> second_start_paths(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kavro::app
