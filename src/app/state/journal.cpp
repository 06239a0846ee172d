#include "app/state/journal.h"

#include <chrono>

#include "app/state/limits.h"

namespace kavro::app {

std::string journal_line(std::uint64_t seconds, const ipc::EngineError& error) {
  std::string line = "[" + std::to_string(seconds) + "] ";
  line += ipc::wire_code(error.code);
  // A closed document's kept working copy is named so that it can be found.
  if (error.code == ipc::ErrorCode::internal || (error.doc_closed && !error.detail.empty())) {
    line += " (" + error.detail + ")";
  }
  return line;
}

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void record_journal_error(AppState& state, const ipc::EngineError& error) {
  if (error.code == ipc::ErrorCode::cancelled || error.code == ipc::ErrorCode::already_open) return;
  std::string line = journal_line(unix_seconds_now(), error);
  auto journal = state.journal.lock();
  if (!journal) return;
  if ((*journal)->size() >= kMaxJournalLines) (*journal)->pop_front();
  (*journal)->push_back(std::move(line));
}

}  // namespace kavro::app
