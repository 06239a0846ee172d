#include "app/state/undo.h"

#include <limits>
#include <string>
#include <system_error>

#include "app/client/temp_root.h"
#include "app/state/limits.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::uint64_t saturating_total(const std::map<std::uint64_t, std::vector<UndoSnapshot>>& table) {
  std::uint64_t total = 0;
  for (const auto& [doc, list] : table) {
    for (const auto& entry : list) {
      if (entry.size > std::numeric_limits<std::uint64_t>::max() - total) {
        return std::numeric_limits<std::uint64_t>::max();
      }
      total += entry.size;
    }
  }
  return total;
}

bool has_snapshot(Locked<std::map<std::uint64_t, std::vector<UndoSnapshot>>>& lists, std::uint64_t doc) {
  auto table = lists.lock();
  if (!table) return false;
  const auto it = (*table)->find(doc);
  return it != (*table)->end() && !it->second.empty();
}

void drop_snapshots(Locked<std::map<std::uint64_t, std::vector<UndoSnapshot>>>& lists, std::uint64_t doc) {
  auto table = lists.lock();
  if (!table) return;
  const auto it = (*table)->find(doc);
  if (it == (*table)->end()) return;
  for (const auto& entry : it->second) dispose_snapshot(entry);
  (*table)->erase(it);
}

}  // namespace

void dispose_snapshot(const UndoSnapshot& snapshot) {
  if (!snapshot.own_file) remove_quietly(snapshot.path);
}

void push_undo_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot) {
  bool open = false;
  if (auto docs = state.docs.lock()) open = (*docs)->contains(doc);
  if (!open) {
    dispose_snapshot(snapshot);
    return;
  }
  auto undo = state.undo.lock();
  if (!undo) {
    dispose_snapshot(snapshot);
    return;
  }
  auto& table = **undo;
  auto& list = table[doc];
  list.push_back(std::move(snapshot));
  if (list.size() > kMaxUndoPerDocument) {
    dispose_snapshot(list.front());
    list.erase(list.begin());
  }
  while (saturating_total(table) > kMaxUndoTotalBytes) {
    // The oldest state of all documents; on equal sequence the smaller id
    // (the map's order).
    std::vector<UndoSnapshot>* oldest = nullptr;
    for (auto& [id, entries] : table) {
      if (entries.empty()) continue;
      if (oldest == nullptr || entries.front().sequence < oldest->front().sequence) oldest = &entries;
    }
    if (oldest == nullptr) break;
    dispose_snapshot(oldest->front());
    oldest->erase(oldest->begin());
  }
}

void push_redo_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot) {
  bool open = false;
  if (auto docs = state.docs.lock()) open = (*docs)->contains(doc);
  auto redo = state.redo.lock();
  if (!open || !redo) {
    dispose_snapshot(snapshot);
    return;
  }
  auto& list = (**redo)[doc];
  list.push_back(std::move(snapshot));
  if (list.size() > kMaxUndoPerDocument) {
    dispose_snapshot(list.front());
    list.erase(list.begin());
  }
}

bool has_undo(AppState& state, std::uint64_t doc) { return has_snapshot(state.undo, doc); }

bool has_redo(AppState& state, std::uint64_t doc) { return has_snapshot(state.redo, doc); }

void drop_undo_snapshots(AppState& state, std::uint64_t doc) {
  drop_snapshots(state.undo, doc);
  drop_snapshots(state.redo, doc);
}

void drop_redo_snapshots(AppState& state, std::uint64_t doc) { drop_snapshots(state.redo, doc); }

std::optional<UndoSnapshot> pop_undo_snapshot(AppState& state, std::uint64_t doc) {
  auto undo = state.undo.lock();
  if (!undo) return std::nullopt;
  const auto it = (*undo)->find(doc);
  if (it == (*undo)->end() || it->second.empty()) return std::nullopt;
  UndoSnapshot newest = std::move(it->second.back());
  it->second.pop_back();
  if (it->second.empty()) (*undo)->erase(it);
  return newest;
}

std::expected<fs::path, ipc::EngineError> new_working_copy_path() {
  auto root = session_temp_root();
  if (!root) return std::unexpected(root.error());
  return *root / ("doc-" + random_hex() + ".pdf");
}

std::optional<UndoSnapshot> take_undo_snapshot(AppState& state, std::uint64_t doc,
                                               const std::optional<fs::path>& working_copy, std::uint64_t sequence,
                                               const std::expected<fs::path, ipc::EngineError>& temp_root) {
  auto snapshot = copy_state_snapshot(doc, working_copy, sequence, temp_root);
  if (!snapshot) drop_undo_snapshots(state, doc);
  return snapshot;
}

std::optional<UndoSnapshot> copy_state_snapshot(std::uint64_t doc, const std::optional<fs::path>& working_copy,
                                                std::uint64_t sequence,
                                                const std::expected<fs::path, ipc::EngineError>& temp_root) {
  if (!working_copy) return UndoSnapshot{{}, 0, sequence, true};
  std::error_code error;
  const std::uintmax_t size = fs::file_size(*working_copy, error);
  if (!error && size <= kMaxSnapshotBytes && temp_root) {
    const fs::path copy = *temp_root / ("undo-" + std::to_string(doc) + "-" + random_hex() + ".pdf");
    if (fs::copy_file(*working_copy, copy, fs::copy_options::none, error) && !error) {
      return UndoSnapshot{copy, static_cast<std::uint64_t>(size), sequence, false};
    }
    remove_quietly(copy);
  }
  return std::nullopt;
}

}  // namespace kavro::app
