// The application behind the window: commands go to the dispatcher, starts
// and drops to the launch path, and the window's services serve as the
// application's desktop.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/shell/bridge.h"
#include "app/state/app_state.h"

namespace kavro::app {

class AppHost final : public shell::ShellHost {
 public:
  AppHost(std::filesystem::path program, AppDirs dirs);
  ~AppHost() override;

  bool dispatch(const std::string& name, std::string args_json, shell::CommandCallback done) override;
  void started(shell::WindowServices& window) override;
  void launch_arguments(std::vector<std::string> args, std::string cwd, bool first) override;
  void dropped(std::vector<std::string> paths) override;

  // Set when the set-up step failed; the program then ends with it.
  const std::string& setup_error() const { return setup_error_; }

 private:
  class WindowDesktop;

  std::filesystem::path program_;
  AppDirs dirs_;
  AppState state_;
  std::unique_ptr<WindowDesktop> desktop_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::string setup_error_;
};

}  // namespace kavro::app
