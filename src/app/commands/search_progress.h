// What the two searches share while they run: the progress the page is told
// about ("search-progress" events), and the ticket by which a newer search of
// the same kind overtakes, and so cancels, a running one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/state/app_state.h"
#include "app/state/desktop.h"
#include "ipc/error.h"

namespace kavro::app {

// Counts finished units (pages or files) out of a total and sends
// {"command", "req", ["docId",] "done", "total"} at most every 100 ms, and
// always when the count reaches the total. Callable from any thread.
class SearchProgress {
 public:
  SearchProgress(Desktop& desktop, std::string_view command, std::uint64_t req, std::optional<std::uint64_t> doc,
                 std::uint64_t total);
  void advance(std::uint64_t units);
  // Sends the count now (the total is known, nothing done yet).
  void announce();

 private:
  void send_locked();

  Desktop& desktop_;
  std::string_view command_;
  std::uint64_t req_;
  std::optional<std::uint64_t> doc_;
  std::uint64_t total_;
  std::mutex mutex_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point last_sent_{};
};

// A search's hold on the newest-search ticket of its key (a document id, or
// kFolderSearchKey); a search sent without "req" holds none and is never
// overtaken. The ticket goes with the object unless a newer search took it.
class SearchTicket {
 public:
  static constexpr std::uint64_t kFolderSearchKey = 0;

  // The lock's error when it broke.
  static std::expected<SearchTicket, ipc::EngineError> take(AppState& state, std::uint64_t key,
                                                            std::optional<std::uint64_t> req);
  SearchTicket(SearchTicket&& other) noexcept;
  SearchTicket& operator=(SearchTicket&&) = delete;
  ~SearchTicket();

  // cancelled once a newer search of the key took the ticket.
  std::expected<void, ipc::EngineError> check() const;

 private:
  SearchTicket(AppState* state, std::uint64_t key, std::optional<std::uint64_t> req)
      : state_(state), key_(key), req_(req) {}

  AppState* state_;
  std::uint64_t key_;
  std::optional<std::uint64_t> req_;
};

}  // namespace kavro::app
