// The set-up step: run once when the window's event loop starts. It finds
// the engine and PDFium beside the program, reads the recent list, queues
// the files named on the command line and records the last failure of a task
// in "crash.txt".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_dirs.h"
#include "app/state/app_state.h"
#include "app/state/desktop.h"

namespace kavro::app {

struct SetupInputs {
  std::filesystem::path program;  // the running program's path
  AppDirs dirs;
  std::vector<std::string> args;  // command-line arguments after the program's path
  std::string cwd;
};

// The resource directory of a staged or installed tree: <prefix>/share/pdf-kavro
// for a program in <prefix>/bin.
std::filesystem::path resource_dir_for(const std::filesystem::path& program);

// Fails (with the text the window shows before it ends) only when the
// program's own folder cannot be known.
std::expected<void, std::string> setup(AppState& state, Desktop& desktop, const SetupInputs& inputs);

}  // namespace kavro::app
