// A test switch for the window suites: file dialogs answered from a file
// instead of being shown, everything else passed to the real window. Only
// set up together with automation.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/desktop.h"

namespace kavro::app::shell {

// One dialog's answer a line: the chosen paths separated by tabs; an empty
// line, or no line left, cancels the dialog. A save dialog answered with a
// path whose file name is "*" takes the name it proposed, in that folder.
std::deque<std::vector<std::filesystem::path>> read_dialog_answers(std::string_view text);

class ScriptedDialogs final : public Desktop {
 public:
  ScriptedDialogs(Desktop& window, std::deque<std::vector<std::filesystem::path>> answers)
      : window_(window), answers_(std::move(answers)) {}

  std::optional<DialogChoice> save_dialog(std::string_view default_name, const FileFilter&,
                                          const std::optional<std::filesystem::path>&) override;
  std::optional<DialogChoice> open_dialog(const FileFilter&) override { return first_answer(); }
  std::vector<DialogChoice> open_files_dialog(const FileFilter&) override {
    return next_answer().value_or(std::vector<DialogChoice>{});
  }
  std::optional<DialogChoice> folder_dialog() override { return first_answer(); }

  void emit(std::string_view event, std::string payload_json) override { window_.emit(event, std::move(payload_json)); }
  void focus_main_window() override { window_.focus_main_window(); }
  void set_title(std::string title) override { window_.set_title(std::move(title)); }
  std::expected<void, std::string> print_main_view() override { return window_.print_main_view(); }

 private:
  std::optional<std::vector<DialogChoice>> next_answer();
  std::optional<DialogChoice> first_answer();

  Desktop& window_;
  std::mutex mutex_;
  std::deque<std::vector<std::filesystem::path>> answers_;
};

}  // namespace kavro::app::shell
