// pdf-kavro: the desktop application.
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/prctl.h>

#include "app/shell/bridge.h"

namespace {

// Until the application core is wired in, the window serves the page and
// answers every command as unknown.
class PlaceholderHost final : public kavro::app::shell::ShellHost {
 public:
  bool dispatch(const std::string&, std::string, kavro::app::shell::CommandCallback) override { return false; }
  void started(kavro::app::shell::WindowServices&) override {}
  void launch_arguments(std::vector<std::string>, std::string, bool) override {}
  void dropped(std::vector<std::string>) override {}
};

std::string data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--printed") return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  kavro::app::shell::ShellOptions options;
  options.application_id = "app.pdfkavro.pdfkavro";
  options.web_data_dir = data_home() + "/pdf-kavro/webview";
  // Test switch: lets WebKitWebDriver drive the window (never set by users).
  options.automation = std::getenv("KAVRO_TEST_AUTOMATION") != nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  PlaceholderHost host;
  return kavro::app::shell::run_shell(argc, argv, options, host);
}
