// pdf-kavro: the desktop application.
#include <sys/prctl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_host.h"
#include "app/shell/bridge.h"
#include "app/shell/scripted_dialogs.h"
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

  kavro::app::AppDirs dirs = kavro::app::xdg_app_dirs();
  const auto wanted_data_dir = dirs.data_dir;
  // Before GLib reads the environment: the web view's sandbox binds folders
  // of the data base directory and cannot start below a file.
  const auto moved = kavro::app::settle_data_dir(dirs);
  if (moved) {
    ::setenv("XDG_DATA_HOME", moved->base.c_str(), 1);
    (void)std::fprintf(stderr,
                       "PDF Kavro : le dossier de données « %s » ne peut pas être créé ; « %s » le remplace%s.\n",
                       wanted_data_dir->c_str(), moved->base.c_str(), moved->temporary ? " pour cette session" : "");
  } else if (wanted_data_dir && !dirs.data_dir) {
    (void)std::fprintf(stderr, "PDF Kavro : le dossier de données « %s » ne peut pas être créé ; rien ne sera gardé.\n",
                       wanted_data_dir->c_str());
  }
  kavro::app::shell::ShellOptions options;
  options.application_id = std::string(kavro::app::kApplicationId);
  options.web_data_dir =
      (dirs.data_dir ? *dirs.data_dir : std::filesystem::temp_directory_path() / "pdf-kavro") / "webview";
  // Test switch: lets WebKitWebDriver drive the window (never set by users).
  // With it, two more for the window suites: printing to a file and file
  // dialogs answered from a file.
  constexpr std::string_view kPrintTo = "--print-to=";
  constexpr std::string_view kDialogAnswers = "--dialog-answers=";
  std::string print_to;
  std::string answers_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--automation") options.automation = true;
    if (arg.starts_with(kPrintTo)) print_to = arg.substr(kPrintTo.size());
    if (arg.starts_with(kDialogAnswers)) answers_file = arg.substr(kDialogAnswers.size());
  }
  if (options.automation) options.print_to = std::move(print_to);
  // The web engine would serve the page as inspectable to every local user
  // when these name a port; only a test run may be driven from outside. Here,
  // before any thread exists and before the web view is made.
  if (!options.automation) {
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  }
  std::optional<std::string> answers;
  if (options.automation && !answers_file.empty()) {
    std::ifstream in(answers_file, std::ios::binary);
    answers = std::string(std::istreambuf_iterator<char>(in), {});
  }

  int status = 0;
  {
    // The window outlives the application that uses it as its desktop.
    const auto window = kavro::app::shell::Window::create(std::move(options));
    std::optional<kavro::app::shell::ScriptedDialogs> scripted;
    if (answers) scripted.emplace(*window, kavro::app::shell::read_dialog_answers(*answers));
    kavro::app::AppHost host(own_program_path(), dirs,
                             scripted ? static_cast<kavro::app::Desktop&>(*scripted) : *window);
    status = window->run(argc, argv, host);
    if (!host.setup_error().empty()) status = 1;
  }
  if (moved && moved->temporary) {
    std::error_code ignored;
    std::filesystem::remove_all(moved->base, ignored);
  }
  return status;
}
