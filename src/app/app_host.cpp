#include "app/app_host.h"

#include <cstdio>

#include "app/commands/launch_path.h"
#include "app/setup.h"

namespace kavro::app {

// The application's desktop over the window's services. Until the window
// exists, events have nowhere to go and dialogs are cancelled.
class AppHost::WindowDesktop final : public Desktop {
 public:
  void attach(shell::WindowServices& window) { window_ = &window; }

  std::optional<DialogChoice> save_dialog(std::string_view default_name, const FileFilter& filter) override {
    if (window_ == nullptr) return std::nullopt;
    return convert(window_->save_dialog(std::string(default_name), to_window(filter)));
  }
  std::optional<DialogChoice> open_dialog(const FileFilter& filter) override {
    if (window_ == nullptr) return std::nullopt;
    return convert(window_->open_dialog(to_window(filter)));
  }
  std::optional<DialogChoice> folder_dialog() override {
    if (window_ == nullptr) return std::nullopt;
    return convert(window_->folder_dialog());
  }
  void emit(std::string_view event, std::string payload_json) override {
    if (window_ != nullptr) window_->emit(event, std::move(payload_json));
  }
  void focus_main_window() override {
    if (window_ != nullptr) window_->focus();
  }
  void set_title(std::string title) override {
    if (window_ != nullptr) window_->set_title(std::move(title));
  }
  std::expected<void, std::string> print_main_view() override {
    if (window_ == nullptr) return std::unexpected("fenêtre absente");
    if (auto failure = window_->print()) return std::unexpected(*failure);
    return {};
  }

 private:
  static shell::DialogFilter to_window(const FileFilter& filter) { return {filter.label, filter.extensions}; }

  static std::optional<DialogChoice> convert(std::optional<shell::WindowServices::Choice> choice) {
    if (!choice) return std::nullopt;
    DialogChoice out;
    if (choice->local) out.local = std::filesystem::path(*choice->local);
    return out;
  }

  shell::WindowServices* window_ = nullptr;
};

namespace {

shell::CommandResult to_result(CommandReply reply) {
  switch (reply.kind) {
    case CommandReply::Kind::json: return {shell::CommandResult::Kind::json, std::move(reply.body)};
    case CommandReply::Kind::bytes: return {shell::CommandResult::Kind::bytes, std::move(reply.body)};
    case CommandReply::Kind::rejected: break;
  }
  return {shell::CommandResult::Kind::rejection, std::move(reply.body)};
}

}  // namespace

AppHost::AppHost(std::filesystem::path program, AppDirs dirs)
    : program_(std::move(program)), dirs_(std::move(dirs)), desktop_(std::make_unique<WindowDesktop>()) {
  dispatcher_ = std::make_unique<Dispatcher>(AppContext{state_, *desktop_, system_launcher(), dirs_});
}

AppHost::~AppHost() = default;

bool AppHost::dispatch(const std::string& name, std::string args_json, shell::CommandCallback done) {
  return dispatcher_->dispatch(name, std::move(args_json),
                               [done = std::move(done)](CommandReply reply) { done(to_result(std::move(reply))); });
}

void AppHost::started(shell::WindowServices& window) { desktop_->attach(window); }

void AppHost::launch_arguments(std::vector<std::string> args, std::string cwd, bool first) {
  if (!first) {
    open_or_queue_paths(state_, *desktop_, second_start_paths(args, cwd));
    return;
  }
  auto ready = setup(state_, *desktop_, SetupInputs{program_, dirs_, std::move(args), std::move(cwd)});
  if (!ready) {
    setup_error_ = ready.error();
    (void)std::fprintf(stderr, "erreur au lancement de PDF Kavro: %s\n", setup_error_.c_str());
  }
}

void AppHost::dropped(std::vector<std::string> paths) {
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  open_or_queue_paths(state_, *desktop_, std::move(files));
}

}  // namespace kavro::app
