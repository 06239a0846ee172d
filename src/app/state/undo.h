// Undo snapshots and working copies. Edits never touch a document's own
// file: they go to a working copy in the temporary root, and every edit step
// keeps the state before it as a snapshot, within a per-document and a total
// limit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

// Deletes the snapshot's file unless it stands for the document's own file.
void dispose_snapshot(const UndoSnapshot& snapshot);

// Stores the snapshot as the document's newest; evicts beyond 10 entries for
// the document, and beyond 1 GiB over the undo and redo states of all
// documents (oldest sequence first). A closed document or a broken lock
// disposes of it instead.
void push_undo_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot);

// Whether the document has an undo entry; false on a broken lock.
bool has_undo(AppState& state, std::uint64_t doc);

// Removes the document's undo and redo lists and the files of their entries.
void drop_undo_snapshots(AppState& state, std::uint64_t doc);

// Stores a state undo left as the document's next to redo, within the same
// limits as push_undo_snapshot: 10 per document, and the one total of bytes.
// A closed document or a broken lock disposes of it instead.
void push_redo_snapshot(AppState& state, std::uint64_t doc, UndoSnapshot snapshot);

// Whether the document has a state to redo; false on a broken lock.
bool has_redo(AppState& state, std::uint64_t doc);

// Removes the document's redo list and the files of its entries: a change
// made after an undo makes the states it left unreachable.
void drop_redo_snapshots(AppState& state, std::uint64_t doc);

// Takes the document's newest entry off its list (the caller uses it or
// disposes of it); nullopt when there is none or the lock is broken.
std::optional<UndoSnapshot> pop_undo_snapshot(AppState& state, std::uint64_t doc);

// "doc-{hex}.pdf" in the temporary root; the root's error when it cannot be had.
std::expected<std::filesystem::path, ipc::EngineError> new_working_copy_path();

// The document's current state kept as a snapshot, as take_undo_snapshot
// does, but nothing is dropped when the copy cannot be had.
std::optional<UndoSnapshot> copy_state_snapshot(
    std::uint64_t doc, const std::optional<std::filesystem::path>& working_copy, std::uint64_t sequence,
    const std::expected<std::filesystem::path, ipc::EngineError>& temp_root);

// The state before an edit step: an own-file entry when there is no working
// copy, else a copy of the working copy "undo-{doc}-{hex}.pdf" in
// `temp_root`. When the copy cannot be had (size unreadable or above 300 MiB,
// no root, copy failed) the document's whole list is dropped and nullopt
// comes back: the step goes on without a snapshot.
std::optional<UndoSnapshot> take_undo_snapshot(AppState& state, std::uint64_t doc,
                                               const std::optional<std::filesystem::path>& working_copy,
                                               std::uint64_t sequence,
                                               const std::expected<std::filesystem::path, ipc::EngineError>& temp_root);

}  // namespace kavro::app
