// What the window gives the rest of the application: blocking file dialogs,
// events to the page, the window's title and focus, printing. The GTK shell
// implements it; tests script the answers and record the events.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::app {

// The user's answer to a dialog that was not cancelled.
struct DialogChoice {
  // Absent when the choice is not a local file (a remote location).
  std::optional<std::filesystem::path> local;
};

// One file-type filter of a dialog.
struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Each blocks its thread until the user answers; nullopt when cancelled.
  // The save dialog opens on `folder` when it is an existing folder.
  virtual std::optional<DialogChoice> save_dialog(std::string_view default_name, const FileFilter& filter,
                                                  const std::optional<std::filesystem::path>& folder) = 0;
  virtual std::optional<DialogChoice> open_dialog(const FileFilter& filter) = 0;
  // Several files at once, in the order the dialog gives them; none when
  // cancelled (the dialog accepts no empty choice).
  virtual std::vector<DialogChoice> open_files_dialog(const FileFilter& filter) = 0;
  virtual std::optional<DialogChoice> folder_dialog() = 0;

  // Sends an event with its JSON payload to the page; failures are the
  // window's to ignore. Callable from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Brings window "main" to the front when it is visible and not minimised.
  virtual void focus_main_window() = 0;
  virtual void set_title(std::string title) = 0;
  // Opens the print dialog of the main window's web view; the failure's text.
  virtual std::expected<void, std::string> print_main_view() = 0;
};

}  // namespace kavro::app
