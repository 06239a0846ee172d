// What the window shell needs of the application, and what it offers back:
// commands in, events out. Kept free of GTK so the application core and its
// tests do not depend on the toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::app::shell {

struct CommandResult {
  enum class Kind {
    json,       // body is the JSON reply
    bytes,      // body is raw bytes
    rejection,  // body is the rejection: an error object (JSON) or a plain text
  };
  Kind kind = Kind::json;
  std::string body;
};

// Called once, from any thread.
using CommandCallback = std::function<void(CommandResult)>;

// A file-type filter of a dialog: its label and extensions without the dot.
struct DialogFilter {
  std::string label;
  std::vector<std::string> extensions;
};

// What the window offers the application. Callable from any thread; the
// dialogs block the calling thread (they run on the window's thread).
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // The chosen path, or nullopt when cancelled; `remote` is set when the
  // choice is not a local file.
  struct Choice {
    std::optional<std::string> local;
  };
  virtual std::optional<Choice> save_dialog(std::string default_name, DialogFilter filter) = 0;
  virtual std::optional<Choice> open_dialog(DialogFilter filter) = 0;
  virtual std::optional<Choice> folder_dialog() = 0;
  virtual void focus() = 0;
  virtual void set_title(std::string title) = 0;
  // The print dialog of the page; the failure's text, if any.
  virtual std::optional<std::string> print() = 0;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Starts the named command; false (and no reply) for an unknown name.
  virtual bool dispatch(const std::string& name, std::string args_json, CommandCallback done) = 0;
  // The window exists and its services can be used (set-up step).
  virtual void started(WindowServices& window) = 0;
  // Arguments (program name removed) and working directory of a start: this
  // one (first = true) or a second start handed over to this instance.
  virtual void launch_arguments(std::vector<std::string> args, std::string cwd, bool first) = 0;
  // Files dropped on the window.
  virtual void dropped(std::vector<std::string> paths) = 0;
};

struct ShellOptions {
  std::string application_id;
  std::string web_data_dir;  // local storage and the web view's other data
  bool automation = false;   // test switch: WebDriver may drive the window
};

// Builds the window and runs the event loop; returns the exit status.
int run_shell(int argc, char** argv, const ShellOptions& options, ShellHost& host);

}  // namespace kavro::app::shell
