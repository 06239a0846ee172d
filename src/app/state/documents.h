// The open documents in the application's state: finding one for a command
// and forgetting one that was closed or that no engine could take over.
#pragma once

#include <cstdint>
#include <expected>

#include "app/client/supervision.h"
#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

// A share of the document's entry; the docs lock is held only for the look-up.
// `no_such_doc` when it is not open; internal "verrou empoisonné".
std::expected<DocHandle, ipc::EngineError> find_document(AppState& state, std::uint64_t doc);

// Removes the document's render tickets, so that its renders still waiting
// for the engine end as cancelled. A change of the document calls it with the
// entry locked: those renders were asked for a state it no longer has, whose
// pages may be gone.
void drop_render_tickets(AppState& state, std::uint64_t doc);

// Removes the document from docs, doc_paths, render_tickets, search_tickets and the undo
// table, each under its own lock; a broken lock leaves its part. The engine
// ends when the last share of its entry goes, outside any lock.
void forget_document(AppState& state, std::uint64_t doc);

}  // namespace kavro::app
