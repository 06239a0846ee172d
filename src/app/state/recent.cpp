/*
 * Keeps the list of recently opened files in step with its copy on disk. Each change locks the
 * list, drops entries equal to the path concerned and rewrites the whole file before the lock is
 * released. Start-up goes the other way: the file is parsed, filtered and put in memory, and only
 * then is its place recorded, which turns writing on.
 */
#include "app/state/recent.h"

#include <algorithm>
#include <system_error>

#include "app/state/app_dirs.h"
#include "app/state/limits.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "base/io.h"
#include "ipc/json_reader.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

// Called with the `recent` lock held, so two changes write one after the other.
void store_list(AppState& state, const std::vector<fs::path>& list) {
  const fs::path* file = state.recent_file.get();
  // Unset until load_recent_files has run; a change made before that stays in memory only.
  if (file == nullptr) return;
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const auto& path : list) texts.push_back(path_text(path));
  std::string json;
  write_json_string_list(texts, json);
  (void)write_file_atomically(*file, json, FileKind::record);
}

// `path` must not refer into `list`, because erasing moves the entries while they are still being
// compared with it.
void remove_equal(std::vector<fs::path>& list, const fs::path& path) {
  std::erase_if(list, [&](const fs::path& entry) { return same_path(entry, path); });
}

}  // namespace

void write_json_string_list(const std::vector<std::string>& texts, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    ipc::append_json_string(out, texts[i]);
  }
  out.push_back(']');
}

void add_recent_file(AppState& state, const fs::path& path) {
  auto recent = state.recent.lock();
  if (!recent) return;
  auto& list = **recent;
  remove_equal(list, path);
  list.insert(list.begin(), path);
  if (list.size() > kMaxRecentFiles) list.resize(kMaxRecentFiles);
  store_list(state, list);
}

std::expected<void, ipc::EngineError> forget_recent_entry(AppState& state, std::size_t index) {
  // Held as a copy, since the list may change between the two locks and make `index` stale. The
  // second step therefore removes by path, not by index.
  fs::path chosen;
  {
    auto recent = lock_state(state.recent);
    if (!recent) return std::unexpected(recent.error());
    if (index >= (*recent)->size()) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::no_such_doc));
    chosen = (**recent)[index];
  }
  auto recent = state.recent.lock();
  if (!recent) return {};
  remove_equal(**recent, chosen);
  store_list(state, **recent);
  return {};
}

std::vector<fs::path> parse_recent_json(std::string_view text) {
  ipc::JsonReader reader(text);
  std::vector<fs::path> paths;
  if (!reader.begin_array()) return {};
  while (reader.next_element()) {
    std::string entry;
    if (!reader.read_string(entry)) return {};
    paths.emplace_back(std::move(entry));
  }
  // One bad element or trailing text discards the entries already read, so a partial list never
  // comes back.
  if (reader.failed() || !reader.finish()) return {};
  return paths;
}

void load_recent_files(AppState& state, const fs::path& data_dir) {
  (void)make_private_directories(data_dir);  // reading then finds nothing: the list starts empty
  const fs::path file = data_dir / kRecentFileName;
  // Whatever stands in the list's place (a FIFO, a folder) reads as no list.
  const std::string text = base::read_regular_file(file.native(), {}).value_or(std::string());
  std::vector<fs::path> kept;
  for (auto& path : parse_recent_json(text)) {
    // Counts kept entries, not those read: with 14 listed and the first 2 missing from disk, the
    // other 12 all stay.
    if (kept.size() == kMaxRecentFiles) break;
    std::error_code error;
    if (fs::is_regular_file(path, error)) kept.push_back(std::move(path));
  }
  if (auto recent = state.recent.lock()) **recent = std::move(kept);
  // Set last, so that store_list cannot overwrite the file before it has been read.
  state.recent_file.set(file);
}

}  // namespace kavro::app
