// The request journal: the last command failures, shown by the diagnostics
// report, so that a support request says what went wrong and when.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

// "[{seconds}] {code}", plus " ({text})" for internal errors.
std::string journal_line(std::uint64_t seconds, const ipc::EngineError& error);

// Seconds since the Unix epoch by the system clock; 0 before the epoch.
std::uint64_t unix_seconds_now();

// Records the failure, unless it is cancelled or already_open; the oldest line
// goes when the journal is full. A broken journal lock drops the line.
void record_journal_error(AppState& state, const ipc::EngineError& error);

// Every command's result passes through here as its last step.
template <class T>
std::expected<T, ipc::EngineError> journal_error(AppState& state, std::expected<T, ipc::EngineError> result) {
  if (!result) record_journal_error(state, result.error());
  return result;
}

}  // namespace kavro::app
