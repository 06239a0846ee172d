// Newest-request tickets: a request records itself as the newest for its key,
// and a piece of work that takes time asks before each step whether a newer
// request overtook it, so overtaken work stops before reaching an engine.
#pragma once

#include <cstdint>
#include <expected>
#include <map>

#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

template <class Key>
using Tickets = Locked<std::map<Key, std::uint64_t>>;

// Records `req` as the newest request for the key.
template <class Key>
std::expected<void, ipc::EngineError> write_ticket(Tickets<Key>& tickets, const Key& key, std::uint64_t req) {
  auto held = lock_state(tickets);
  if (!held) return std::unexpected(held.error());
  (**held)[key] = req;
  return {};
}

// Whether `req` is still the newest request for the key.
template <class Key>
std::expected<bool, ipc::EngineError> ticket_holds(Tickets<Key>& tickets, const Key& key, std::uint64_t req) {
  auto held = lock_state(tickets);
  if (!held) return std::unexpected(held.error());
  const auto it = (*held)->find(key);
  return it != (*held)->end() && it->second == req;
}

// Removes the ticket unless a newer request overwrote it; a broken lock
// leaves it.
template <class Key>
void drop_ticket(Tickets<Key>& tickets, const Key& key, std::uint64_t req) {
  auto held = tickets.lock();
  if (!held) return;
  const auto it = (*held)->find(key);
  if (it != (*held)->end() && it->second == req) (*held)->erase(it);
}

// cancelled once overtaken, the lock's error when it broke.
template <class Key>
std::expected<void, ipc::EngineError> check_ticket(Tickets<Key>& tickets, const Key& key, std::uint64_t req) {
  auto newest = ticket_holds(tickets, key, req);
  if (!newest) return std::unexpected(newest.error());
  if (!*newest) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::cancelled));
  return {};
}

}  // namespace kavro::app
