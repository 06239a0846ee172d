/*
 * Runs commands by name and blocks until they reply, with dialogs answered from queues and the
 * effects on the desktop recorded. Answers have to be queued before the command runs, because a
 * dialog never waits for one. Each recorder guards its queues and records with its own mutex, so
 * commands may use it from another thread while a test reads it. CommandDriver owns the state, the
 * recorders and the dispatcher that works on them, and turns the dispatcher's callback into a
 * return value.
 */
#include "app/commands/driver.h"

#include <csignal>
#include <future>

namespace kavro::app {

// Answers are used in the order they were added, in a separate queue for each kind of dialog. A
// nullopt scripts a cancellation: nullopt followed by a path cancels the first save dialog and
// answers the second.
void ScriptedDesktop::answer_save(std::optional<DialogChoice> answer) {
  std::lock_guard lock(mutex_);
  save_answers_.push_back(std::move(answer));
}

void ScriptedDesktop::answer_open(std::optional<DialogChoice> answer) {
  std::lock_guard lock(mutex_);
  open_answers_.push_back(std::move(answer));
}

void ScriptedDesktop::answer_folder(std::optional<DialogChoice> answer) {
  std::lock_guard lock(mutex_);
  folder_answers_.push_back(std::move(answer));
}

void ScriptedDesktop::answer_open_files(std::vector<DialogChoice> answer) {
  std::lock_guard lock(mutex_);
  open_files_answers_.push_back(std::move(answer));
}

std::optional<DialogChoice> ScriptedDesktop::next(std::deque<std::optional<DialogChoice>>& answers,
                                                  DialogRequest request) {
  // `answers` refers to one of the member queues, so it may only be touched under this lock.
  std::lock_guard lock(mutex_);
  // Recorded before the queue is looked at, so a dialog without an answer still shows up in
  // dialogs().
  dialogs_.push_back(std::move(request));
  if (answers.empty()) return std::nullopt;
  auto answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

std::optional<DialogChoice> ScriptedDesktop::save_dialog(std::string_view default_name, const FileFilter& filter,
                                                         const std::optional<std::filesystem::path>& folder) {
  return next(save_answers_, {"save", std::string(default_name), filter, folder});
}

std::optional<DialogChoice> ScriptedDesktop::open_dialog(const FileFilter& filter) {
  return next(open_answers_, {"open", {}, filter, {}});
}

// Repeats the steps of next() because its queue holds vectors, where an empty one stands for a
// cancellation.
std::vector<DialogChoice> ScriptedDesktop::open_files_dialog(const FileFilter& filter) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"open-files", {}, filter, {}});
  if (open_files_answers_.empty()) return {};
  std::vector<DialogChoice> files = std::move(open_files_answers_.front());
  open_files_answers_.pop_front();
  return files;
}

std::optional<DialogChoice> ScriptedDesktop::folder_dialog() { return next(folder_answers_, {"folder", {}, {}, {}}); }

void ScriptedDesktop::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

void ScriptedDesktop::focus_main_window() {
  std::lock_guard lock(mutex_);
  ++focus_requests_;
}

void ScriptedDesktop::set_title(std::string title) {
  std::lock_guard lock(mutex_);
  titles_.push_back(std::move(title));
}

std::expected<void, std::string> ScriptedDesktop::print_main_view() {
  std::lock_guard lock(mutex_);
  ++print_requests_;
  return {};
}

// Returns a copy made under the lock, as the other readers do, so the caller can go through it
// while commands add more.
std::vector<ScriptedDesktop::Event> ScriptedDesktop::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<ScriptedDesktop::DialogRequest> ScriptedDesktop::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<std::string> ScriptedDesktop::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

int ScriptedDesktop::focus_requests() const {
  std::lock_guard lock(mutex_);
  return focus_requests_;
}

int ScriptedDesktop::print_requests() const {
  std::lock_guard lock(mutex_);
  return print_requests_;
}

bool RecordingLauncher::launch_detached(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& environment) {
  std::lock_guard lock(mutex_);
  // A refused launch is not recorded: launches() holds only those that reported success.
  if (fail_) return false;
  launches_.push_back({argv, environment});
  return true;
}

std::vector<RecordingLauncher::Launch> RecordingLauncher::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

void RecordingLauncher::fail_launches(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

CommandDriver::CommandDriver(AppDirs dirs, std::span<const CommandEntry> table)
    : state_(std::make_unique<AppState>()),
      dispatcher_(std::make_unique<Dispatcher>(AppContext{*state_, desktop_, launcher_, std::move(dirs)}, table)) {
  // As the application does for its whole life: writing to an engine that
  // has ended is an error, not the end of the process.
  (void)std::signal(SIGPIPE, SIG_IGN);
}

// The dispatcher refers to the state, the desktop and the launcher, so it has to go while they
// still exist. The explicit reset keeps that order even if the members are declared differently.
CommandDriver::~CommandDriver() { dispatcher_.reset(); }

std::optional<CommandReply> CommandDriver::run(std::string_view name, std::string args_json,
                                               std::chrono::seconds limit) {
  // Shared with the callback, because a command may reply after run() has given up waiting; the
  // promise must still exist then.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  const bool handled = dispatcher_->dispatch(name, std::move(args_json),
                                             [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
  // No callback is to be expected for an unknown name, so waiting would only use up the limit.
  if (!handled) return std::nullopt;
  // Giving up does not stop the command: it may still change the state afterwards, and its late
  // reply is dropped.
  if (future.wait_for(limit) != std::future_status::ready) {
    return CommandReply::rejected_text("pas de réponse de la commande");
  }
  return future.get();
}

}  // namespace kavro::app
