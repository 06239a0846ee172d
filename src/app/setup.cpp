#include "app/setup.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/client/temp_root.h"
#include "app/commands/launch_path.h"
#include "app/state/crash.h"
#include "app/state/recent.h"

namespace kavro::app {
namespace {

// Where an exception that escapes every boundary is recorded; set once.
std::filesystem::path g_crash_dir;

[[noreturn]] void record_and_abort() {
  write_crash_file(g_crash_dir, panic_info(std::current_exception(), std::source_location::current()));
  std::abort();
}

}  // namespace

std::filesystem::path resource_dir_for(const std::filesystem::path& program) {
  return program.parent_path().parent_path() / "share" / "pdf-kavro";
}

std::expected<void, std::string> setup(AppState& state, Desktop& desktop, const SetupInputs& inputs) {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (const auto tmpdir = unusable_tmpdir()) {
    (void)std::fprintf(stderr, "TMPDIR inutilisable (%s) : /tmp est utilisé à sa place\n", tmpdir->c_str());
  }
  try {
    std::thread(stale_temp_cleanup).detach();
  } catch (const std::system_error&) {
    // start-up goes on without the clean-up of earlier runs
  }

  if (inputs.program.empty() || !inputs.program.has_parent_path()) return std::unexpected("dossier de l'exécutable");
  state.engine_exe.set(inputs.program.parent_path() / "doc-engine");
  state.pdfium_dir.set(resource_dir_for(inputs.program) / "pdfium");

  if (inputs.dirs.data_dir) {
    (void)make_private_directories(*inputs.dirs.data_dir);  // without it the recent list stays empty
    load_recent_files(state, *inputs.dirs.data_dir);
  }

  open_or_queue_paths(state, desktop, second_start_paths(inputs.args, inputs.cwd));

  if (inputs.dirs.log_dir) {
    (void)make_private_directories(*inputs.dirs.log_dir);  // without it a panic goes to stderr only
    g_crash_dir = *inputs.dirs.log_dir;
    std::set_terminate(record_and_abort);
  }
  return {};
}

}  // namespace kavro::app
