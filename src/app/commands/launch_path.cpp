/*
 * Filters files that arrive from outside the page, then queues them or opens them on a detached
 * thread, depending on the launch queue's ready flag. Queueing happens under the launch lock;
 * opening starts after it is released. Each opened file produces "pdf-opening" first, then either
 * "pdf-opened" or "pdf-error", before the next one is touched.
 */
#include "app/commands/launch_path.h"

#include <sys/stat.h>

#include <system_error>
#include <thread>
#include <utility>

#include "app/commands/reply.h"
#include "app/state/limits.h"
#include "app/state/open_document.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {

namespace fs = std::filesystem;

bool is_launch_pdf(const fs::path& path) {
  const std::string name = file_name_string(path);
  const std::size_t dot = name.rfind('.');
  // For "a.pdf" the dot is at 1 and the size is 5, so 5 - 1 - 1 = 3 characters follow it.
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = name[dot + 1 + i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "pdf"[i]) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void open_or_queue_paths(AppState& state, Desktop& desktop, std::vector<fs::path> paths) {
  std::vector<fs::path> kept;
  for (auto& path : paths) {
    // The limit counts accepted files, so refused ones ahead of them take no place.
    if (kept.size() == kMaxLaunchFiles) break;
    if (is_launch_pdf(path)) kept.push_back(std::move(path));
  }
  if (kept.empty()) return;

  {
    auto launch = state.launch.lock();
    if (!launch) return;
    LaunchQueue& queue = **launch;
    // The flag is read and the paths are appended under one lock, so the queue cannot be changed
    // in between by another holder of it.
    if (!queue.ready) {
      for (auto& path : kept) {
        // With six files waiting and four new ones, two are added and the last two dropped.
        if (queue.paths.size() == kMaxLaunchFiles) break;
        queue.paths.push_back(std::move(path));
      }
      return;
    }
  }
  try {
    // The thread owns the file list but only refers to `state` and `desktop`, which must outlive
    // it because nothing joins it.
    std::thread([&state, &desktop, files = std::move(kept)] { emit_open_result(state, desktop, files); }).detach();
  } catch (const std::system_error&) {
    return;  // dropped without a report, as the queue's failures are
  }
  desktop.focus_main_window();
}

void emit_open_result(AppState& state, Desktop& desktop, const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    emit_opening(desktop, path);
    // A failure is reported for its own file and the loop goes on to the next.
    auto opened = open_document(state, path, std::nullopt);
    std::string payload;
    if (opened) {
      write_doc_summary(payload, *opened);
      desktop.emit("pdf-opened", std::move(payload));
    } else {
      write_launch_error(payload, opened.error(), path);
      desktop.emit("pdf-error", std::move(payload));
    }
  }
}

void emit_opening(Desktop& desktop, const fs::path& path) {
  std::string payload;
  ipc::JsonWriter json(payload);
  json.begin_object().key("name").string(file_name_string(path)).end_object();
  desktop.emit("pdf-opening", std::move(payload));
}

void write_launch_error(std::string& out, const ipc::EngineError& error, const fs::path& path) {
  ErrorPayload payload = error_payload(error);
  payload.name = file_name_string(path);
  write_error_payload(out, payload);
}

void emit_drag_hover(Desktop& desktop, bool hovering) { desktop.emit("drag-hover", hovering ? "true" : "false"); }

std::vector<fs::path> second_start_paths(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<fs::path> paths;
  paths.reserve(args.size());
  // The join does not normalise: "../a.pdf" from "/home/u" becomes "/home/u/../a.pdf".
  for (const auto& arg : args) paths.push_back(fs::path(cwd) / arg);
  return paths;
}

}  // namespace kavro::app
