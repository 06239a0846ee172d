/*
 * Keeps the running state of a search: how far it is, and whether it is still the newest. The
 * count and the time of the last event share one mutex, which stays held while the event is built
 * and emitted. A ticket is written to the shared state by take, compared by check and removed by
 * the destructor, so a search must keep the object until its work ends.
 */
#include "app/commands/search_progress.h"

#include <string>
#include <utility>

#include "app/commands/tickets.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

constexpr const char* kProgressEvent = "search-progress";
// Often enough for a progress bar, rare enough not to crowd the page.
constexpr std::chrono::milliseconds kProgressInterval{100};

}  // namespace

SearchProgress::SearchProgress(Desktop& desktop, std::string_view command, std::uint64_t req,
                               std::optional<std::uint64_t> doc, std::uint64_t total)
    : desktop_(desktop),
      command_(command),
      req_(req),
      doc_(doc),
      total_(total),
      last_sent_(std::chrono::steady_clock::now()) {}

void SearchProgress::advance(std::uint64_t units) {
  std::lock_guard lock(mutex_);
  // Comparing with the remainder clamps without overflow: 95 of 100 done plus 10 gives 100.
  done_ = units > total_ - done_ ? total_ : done_ + units;
  if (done_ == total_ || std::chrono::steady_clock::now() - last_sent_ >= kProgressInterval) send_locked();
}

void SearchProgress::announce() {
  std::lock_guard lock(mutex_);
  send_locked();
}

// The caller must hold mutex_; it also keeps events from several threads in the order of their
// counts.
void SearchProgress::send_locked() {
  last_sent_ = std::chrono::steady_clock::now();
  std::string payload;
  ipc::JsonWriter w(payload);
  w.begin_object().key("command").string(command_).key("req").u64(req_);
  if (doc_) w.key("docId").u64(*doc_);
  w.key("done").u64(done_).key("total").u64(total_).end_object();
  desktop_.emit(kProgressEvent, std::move(payload));
}

std::expected<SearchTicket, ipc::EngineError> SearchTicket::take(AppState& state, std::uint64_t key,
                                                                 std::optional<std::uint64_t> req) {
  // A search without a number writes nothing, so it does not overtake a running one either.
  if (req) {
    if (auto written = write_ticket(state.search_tickets, key, *req); !written) {
      return std::unexpected(written.error());
    }
  }
  return SearchTicket(&state, key, req);
}

// Clearing the source's pointer keeps its destructor from dropping the ticket that has moved here.
SearchTicket::SearchTicket(SearchTicket&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), key_(other.key_), req_(other.req_) {}

SearchTicket::~SearchTicket() {
  if (state_ != nullptr && req_) drop_ticket(state_->search_tickets, key_, *req_);
}

std::expected<void, ipc::EngineError> SearchTicket::check() const {
  if (state_ == nullptr || !req_) return {};
  return check_ticket(state_->search_tickets, key_, *req_);
}

}  // namespace kavro::app
