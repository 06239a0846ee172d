// What every command receives: the shared state, the window's services, the
// program launcher and the application's directories.
#pragma once

#include "app/commands/launcher.h"
#include "app/state/app_dirs.h"
#include "app/state/app_state.h"
#include "app/state/desktop.h"

namespace kavro::app {

struct AppContext {
  AppState& state;
  Desktop& desktop;
  ProcessLauncher& launcher;
  AppDirs dirs;
};

}  // namespace kavro::app
