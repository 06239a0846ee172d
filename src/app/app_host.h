// The application behind the window: commands go to the dispatcher, starts
// and drops to the launch path, and the window is the application's desktop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/shell/bridge.h"
#include "app/state/app_state.h"

namespace kavro::app {

class AppHost final : public shell::ShellHost {
 public:
  // `desktop` outlives the host.
  AppHost(std::filesystem::path program, AppDirs dirs, Desktop& desktop);
  ~AppHost() override;

  bool dispatch(std::string_view name, std::string args_json, ReplyChannel done) override;
  void launch_arguments(std::vector<std::string> args, std::string cwd, bool first) override;
  void dropped(std::vector<std::string> paths) override;

  // Set when the set-up step failed; the program then ends with it.
  const std::string& setup_error() const { return setup_error_; }

 private:
  std::filesystem::path program_;
  AppDirs dirs_;
  Desktop& desktop_;
  AppState state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::string setup_error_;
};

}  // namespace kavro::app
