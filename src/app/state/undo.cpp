/*
 * Keeps earlier states of documents as files, in one undo and one redo list per document, oldest
 * first. A state is copied to the temporary root by copy_state_snapshot, then handed to a push,
 * which appends it and evicts old states beyond the count and byte limits. A list owns the files
 * of its entries until they are evicted, dropped or popped. Where both lists are locked together,
 * undo is locked before redo, and new code must keep that order to avoid a deadlock.
 */
#include "app/state/undo.h"

#include <algorithm>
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

using SnapshotTable = std::map<std::uint64_t, std::vector<UndoSnapshot>>;

// Compares with the room left above `a`, so the test itself cannot wrap around.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_total(const SnapshotTable& table) {
  std::uint64_t total = 0;
  for (const auto& [doc, list] : table) {
    for (const auto& entry : list) total = saturating_add(total, entry.size);
  }
  return total;
}

// Undo and redo states share the disk budget: while their files hold more
// than it, the oldest state of all goes (on equal sequence an undo state
// before a redo one, then the smaller document id: the maps' order). The
// front of each list is its oldest: the state furthest from the document's.
void evict_beyond_budget(SnapshotTable& undo, SnapshotTable* redo) {
  const SnapshotTable empty;
  std::uint64_t total = saturating_add(saturating_total(undo), saturating_total(redo ? *redo : empty));
  while (total > kMaxUndoTotalBytes) {
    std::vector<UndoSnapshot>* oldest = nullptr;
    for (SnapshotTable* table : {&undo, redo}) {
      if (table == nullptr) continue;
      for (auto& [id, entries] : *table) {
        if (entries.empty()) continue;
        if (oldest == nullptr || entries.front().sequence < oldest->front().sequence) oldest = &entries;
      }
    }
    if (oldest == nullptr) break;
    // An own-file entry has size 0: dropping it frees nothing and the loop goes on to the next
    // oldest state. The minimum keeps the total from wrapping below zero after a saturated sum.
    total -= std::min(total, oldest->front().size);
    dispose_snapshot(oldest->front());
    // The list may now be empty yet stay in the map, so lookups must test for an empty list as
    // well as a missing one.
    oldest->erase(oldest->begin());
  }
}

// Appends the state to the document's list, within 10 per document.
void append_within_count(std::vector<UndoSnapshot>& list, UndoSnapshot snapshot) {
  list.push_back(std::move(snapshot));
  // The eleventh state pushes out the first, whose file must be deleted before its entry is lost.
  if (list.size() > kMaxUndoPerDocument) {
    dispose_snapshot(list.front());
    list.erase(list.begin());
  }
}

// A broken lock counts as closed, so the caller disposes of its snapshot.
bool is_open(AppState& state, std::uint64_t doc) {
  auto docs = state.docs.lock();
  return docs && (*docs)->contains(doc);
}

// Stores the state in the undo (`on_undo`) or redo list of the document and
// keeps both within the budget. Locks: `undo`, then `redo`.
void push_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot, bool on_undo) {
  // The push has taken over the snapshot, so each early return must delete its file; no list would
  // own it.
  if (!is_open(state, doc)) {
    dispose_snapshot(snapshot);
    return;
  }
  auto undo = state.undo.lock();
  if (!undo) {
    dispose_snapshot(snapshot);
    return;
  }
  auto redo = state.redo.lock();
  // A broken redo lock stops only a push meant for the redo list; an undo push carries on without
  // it.
  if (!on_undo && !redo) {
    dispose_snapshot(snapshot);
    return;
  }
  append_within_count(on_undo ? (**undo)[doc] : (**redo)[doc], std::move(snapshot));
  // A broken redo lock leaves states no step can reach: only undo counts then.
  evict_beyond_budget(**undo, redo ? &**redo : nullptr);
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
  push_snapshot(state, doc, std::move(snapshot), true);
}

void push_redo_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot) {
  push_snapshot(state, doc, std::move(snapshot), false);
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
  // Moved out before the list can be erased. The file is not deleted here: it now belongs to the
  // caller.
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
  // A gap in the history would make one undo revert several edits. With states kept from before
  // edits 1 and 2 but none from before edit 3, undoing edit 3 would land before edit 2. Dropping
  // the lists leaves no such jump.
  if (!snapshot) drop_undo_snapshots(state, doc);
  return snapshot;
}

std::optional<UndoSnapshot> copy_state_snapshot(std::uint64_t doc, const std::optional<fs::path>& working_copy,
                                                std::uint64_t sequence,
                                                const std::expected<fs::path, ipc::EngineError>& temp_root) {
  // Without a working copy the document's own file is the state, so nothing is copied. The flag
  // keeps dispose_snapshot from deleting anything for this entry.
  if (!working_copy) return UndoSnapshot{{}, 0, sequence, true};
  std::error_code error;
  const std::uintmax_t size = fs::file_size(*working_copy, error);
  if (!error && size <= kMaxSnapshotBytes && temp_root) {
    const fs::path copy = *temp_root / ("undo-" + std::to_string(doc) + "-" + random_hex() + ".pdf");
    if (fs::copy_file(*working_copy, copy, fs::copy_options::none, error) && !error) {
      return UndoSnapshot{copy, static_cast<std::uint64_t>(size), sequence, false};
    }
    // A copy that failed midway can leave a partial file, which no snapshot would own.
    remove_quietly(copy);
  }
  return std::nullopt;
}

}  // namespace kavro::app
