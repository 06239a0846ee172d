#include "app/state/documents.h"

#include "app/client/engine_process.h"
#include "app/state/undo.h"

namespace kavro::app {

std::expected<DocHandle, ipc::EngineError> find_document(AppState& state, std::uint64_t doc) {
  auto docs = lock_state(state.docs);
  if (!docs) return std::unexpected(docs.error());
  const auto it = (*docs)->find(doc);
  if (it == (*docs)->end()) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::no_such_doc));
  return it->second;
}

void drop_render_tickets(AppState& state, std::uint64_t doc) {
  if (auto tickets = state.render_tickets.lock()) {
    std::erase_if(**tickets, [&](const auto& item) { return item.first.doc == doc; });
  }
}

void forget_document(AppState& state, std::uint64_t doc) {
  DocHandle entry;
  if (auto docs = state.docs.lock()) {
    if (const auto it = (*docs)->find(doc); it != (*docs)->end()) {
      entry = std::move(it->second);
      (*docs)->erase(it);
    }
  }
  // Killing and reaping the engine happens here, with no lock held, when no
  // command still holds a share.
  entry.reset();
  if (auto paths = state.doc_paths.lock()) (*paths)->erase(doc);
  drop_render_tickets(state, doc);
  // A search of the document still under way then stops as overtaken.
  if (auto searches = state.search_tickets.lock()) (*searches)->erase(doc);
  drop_undo_snapshots(state, doc);
}

}  // namespace kavro::app
