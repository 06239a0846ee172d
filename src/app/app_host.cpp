/*
 * Joins the state, the desktop and the command dispatcher: commands go to the dispatcher, while
 * paths from a later start or a drop share one open-or-queue call. The first launch runs setup
 * instead, and its failure is kept in setup_error_ and printed, not thrown.
 */
#include "app/app_host.h"

#include <cstdio>

#include "app/commands/launch_path.h"
#include "app/setup.h"
#include "app/state/output_files.h"
#include "ipc/json_writer.h"

namespace kavro::app {

AppHost::AppHost(std::filesystem::path program, AppDirs dirs, Desktop& desktop)
    : program_(std::move(program)), dirs_(std::move(dirs)), desktop_(desktop) {
  dispatcher_ = std::make_unique<Dispatcher>(AppContext{state_, desktop_, system_launcher(), dirs_});
  // The notice is held outside this object and refers to the desktop, so the destructor clears it.
  // It sends the file name without its folder: /a/b.pdf goes out as {"name":"b.pdf"}.
  set_narrowed_access_notice([&desktop = desktop_](const std::filesystem::path& file) {
    std::string payload = "{\"name\":";
    ipc::append_json_string(payload, file.filename().string());
    payload += '}';
    desktop.emit("access-narrowed", std::move(payload));
  });
}

AppHost::~AppHost() { set_narrowed_access_notice(nullptr); }

bool AppHost::dispatch(std::string_view name, std::string args_json, ReplyChannel done) {
  return dispatcher_->dispatch(name, std::move(args_json), std::move(done));
}

void AppHost::launch_arguments(std::vector<std::string> args, std::string cwd, bool first) {
  if (!first) {
    open_or_queue_paths(state_, desktop_, second_start_paths(args, cwd));
    return;
  }
  auto ready = setup(state_, desktop_, SetupInputs{program_, dirs_, std::move(args), std::move(cwd)});
  if (!ready) {
    setup_error_ = ready.error();
    (void)std::fprintf(stderr, "erreur au lancement de PDF Kavro: %s\n", setup_error_.c_str());
  }
}

void AppHost::dropped(std::vector<std::string> paths) {
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  open_or_queue_paths(state_, desktop_, std::move(files));
}

}  // namespace kavro::app
