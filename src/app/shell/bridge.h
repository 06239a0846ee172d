// What the window shell needs of the application, and what it is to it:
// commands and start arguments go in, and the window is the application's
// desktop. Kept free of GTK so the application core and its tests do not
// depend on the toolkit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/reply.h"
#include "app/state/desktop.h"

namespace kavro::app::shell {

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Starts the named command; false (and no reply) for an unknown name.
  // `done` is called once, from any thread.
  virtual bool dispatch(std::string_view name, std::string args_json, ReplyChannel done) = 0;
  // Arguments (program name removed) and working directory of a start: this
  // one (first = true, the window exists) or a second start handed over to
  // this instance.
  virtual void launch_arguments(std::vector<std::string> args, std::string cwd, bool first) = 0;
  // Files dropped on the window.
  virtual void dropped(std::vector<std::string> paths) = 0;
};

struct ShellOptions {
  std::string application_id;
  std::string web_data_dir;  // local storage and the web view's other data
  bool automation = false;   // test switch: WebDriver may drive the window
  // Test switch (with automation only): printing the view writes this PDF
  // file through the toolkit's file printer instead of showing a dialog.
  std::string print_to;
};

// The window, and the application's desktop. It exists before the
// application that uses it and outlives it; until the window is shown, and
// once it is gone, its dialogs are cancelled and its events dropped.
class Window : public Desktop {
 public:
  static std::unique_ptr<Window> create(ShellOptions options);
  // Builds the window and runs the event loop; returns the exit status.
  virtual int run(int argc, char** argv, ShellHost& host) = 0;
};

}  // namespace kavro::app::shell
