// pdf-kavro: the desktop application.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

#include "app/app_host.h"
#include "app/shell/bridge.h"
#include "app/state/app_dirs.h"

namespace {

std::filesystem::path own_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--printed") return 0;
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  const kavro::app::AppDirs dirs = kavro::app::xdg_app_dirs();
  kavro::app::shell::ShellOptions options;
  options.application_id = std::string(kavro::app::kApplicationId);
  options.web_data_dir = (dirs.data_dir ? *dirs.data_dir : std::filesystem::temp_directory_path() / "pdf-kavro") /
                         "webview";
  // Test switch: lets WebKitWebDriver drive the window (never set by users).
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }

  kavro::app::AppHost host(own_program_path(), dirs);
  const int status = kavro::app::shell::run_shell(argc, argv, options, host);
  return host.setup_error().empty() ? status : 1;
}
