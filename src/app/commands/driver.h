// A headless application for tests: the real dispatcher and state, with a
// desktop whose dialogs answer from a script and whose events are recorded,
// and a launcher that starts nothing.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/dispatcher.h"

namespace kavro::app {

class ScriptedDesktop final : public Desktop {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  struct DialogRequest {
    std::string kind;  // "save", "open", "open-files", "folder"
    std::string default_name;
    FileFilter filter;
    std::optional<std::filesystem::path> folder;  // save: where it opens
  };

  // The next answer of each kind of dialog; a dialog without a scripted
  // answer is cancelled.
  void answer_save(std::optional<DialogChoice> answer);
  void answer_open(std::optional<DialogChoice> answer);
  void answer_folder(std::optional<DialogChoice> answer);
  void answer_open_files(std::vector<DialogChoice> answer);  // empty: cancelled
  // Shorthand: the next dialog of that kind chooses this local path.
  void choose_save(std::filesystem::path path) { answer_save(DialogChoice{std::move(path)}); }
  void choose_open(std::filesystem::path path) { answer_open(DialogChoice{std::move(path)}); }

  std::vector<Event> events() const;
  std::vector<DialogRequest> dialogs() const;
  std::vector<std::string> titles() const;
  int focus_requests() const;
  int print_requests() const;

  std::optional<DialogChoice> save_dialog(std::string_view default_name, const FileFilter& filter,
                                          const std::optional<std::filesystem::path>& folder) override;
  std::optional<DialogChoice> open_dialog(const FileFilter& filter) override;
  std::vector<DialogChoice> open_files_dialog(const FileFilter& filter) override;
  std::optional<DialogChoice> folder_dialog() override;
  void emit(std::string_view event, std::string payload_json) override;
  void focus_main_window() override;
  void set_title(std::string title) override;
  std::expected<void, std::string> print_main_view() override;

 private:
  std::optional<DialogChoice> next(std::deque<std::optional<DialogChoice>>& answers, DialogRequest request);

  mutable std::mutex mutex_;
  std::deque<std::optional<DialogChoice>> save_answers_, open_answers_, folder_answers_;
  std::deque<std::vector<DialogChoice>> open_files_answers_;
  std::vector<DialogRequest> dialogs_;
  std::vector<Event> events_;
  std::vector<std::string> titles_;
  int focus_requests_ = 0;
  int print_requests_ = 0;
};

class RecordingLauncher final : public ProcessLauncher {
 public:
  struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
  };
  bool launch_detached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) override;
  std::vector<Launch> launches() const;
  // Makes the next launches fail as a missing program would.
  void fail_launches(bool fail);

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  bool fail_ = false;
};

class CommandDriver {
 public:
  explicit CommandDriver(AppDirs dirs = {}, std::span<const CommandEntry> table = command_table());
  ~CommandDriver();

  // Runs the command by name and waits for its reply; nullopt when the name
  // is not a command (nothing ran).
  std::optional<CommandReply> run(std::string_view name, std::string args_json = "{}",
                                  std::chrono::seconds limit = std::chrono::seconds(120));

  AppState& state() { return *state_; }
  ScriptedDesktop& desktop() { return desktop_; }
  RecordingLauncher& launcher() { return launcher_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

 private:
  std::unique_ptr<AppState> state_;
  ScriptedDesktop desktop_;
  RecordingLauncher launcher_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace kavro::app
