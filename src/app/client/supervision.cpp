/*
 * Runs one request and reply over an engine's pipes under a time limit, and keeps the process-wide
 * logs of crashes and sandbox gaps. An exchange starts a detached watchdog, writes the
 * length-prefixed request, reads and checks the reply, then tells the watchdog it is done. If the
 * limit passes first, the watchdog kills the child. A failure once the exchange is under way is
 * stored in `engine.ended`, and later exchanges on that engine return it at once. Both logs sit
 * behind locks, and their readers get copies.
 */
#include "app/client/supervision.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "app/client/limits.h"
#include "app/client/locked.h"

namespace kavro::app {
namespace {

// Shared by the requesting thread and the watchdog of one exchange.
struct ExchangeWatch {
  // Guards both flags below: `done` is set by the requesting thread, `timed_out` by the watchdog.
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  bool timed_out = false;
};

// Detached, so it may outlive the exchange; `std::thread` gives it its own copies of the shared
// pointers.
void request_watchdog(const std::shared_ptr<ExchangeWatch>& watch, const SharedChild& child,
                      std::uint64_t limit_seconds) {
  // The limit is capped before the cast, so a huge value cannot turn negative or overflow the
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(static_cast<std::int64_t>(std::min(limit_seconds, kLongestLimitSeconds)));
  {
    std::unique_lock lock(watch->mutex);
    // Returns the predicate's value, so a finished exchange counts as done even when the wake-up
    // comes at the deadline.
    if (watch->wake.wait_until(lock, deadline, [&] { return watch->done; })) return;
    watch->timed_out = true;
  }
  if (!child) return;
  if (auto handle = child->lock()) {
    if (**handle) (**handle)->kill();
  }
}

// Reads exactly `size` bytes into `out`. Returns how many arrived; `failure`
// holds the system's text when a read failed rather than the data ending.
std::size_t read_exact(ReplySource& source, char* out, std::size_t size, std::string& failure) {
  std::size_t have = 0;
  // One read may bring fewer bytes than asked, hence the loop; a read of 0 bytes means the data
  // has ended.
  while (have < size) {
    const auto got = source.read_some(out + have, size - have);
    if (!got) {
      failure = got.error();
      break;
    }
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

std::expected<ReplyFrame, std::string> read_reply(ReplySource& source, std::uint32_t limit, const ReplyCheck& check) {
  unsigned char header[4];
  std::string failure;
  const std::size_t got = read_exact(source, reinterpret_cast<char*>(header), 4, failure);
  if (got < 4) {
    if (!failure.empty()) return std::unexpected(failure);
    return std::unexpected("fin des données avant la longueur de la réponse (" + std::to_string(got) +
                           " octets sur 4)");
  }
  // Little-endian: bytes 05 01 00 00 give 5 + 256 = 261. The length counts the kind byte as well
  // as the payload.
  const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
                               (static_cast<std::uint32_t>(header[2]) << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
  // Refused before any of the body is read or buffered; a length equal to the limit passes.
  if (length > limit) {
    return std::unexpected("réponse trop longue : " + std::to_string(length) + " octets annoncés, limite " +
                           std::to_string(limit));
  }
  // The buffer grows with the bytes received, never to a length a broken
  // engine merely announced.
  std::string body;
  body.reserve(std::min<std::size_t>(length, ipc::kInitialBodyReserve));
  while (body.size() < length) {
    const std::size_t old = body.size();
    // With a reserve of K, a body of 2K + 10 bytes arrives in chunks of K, K and 10, so the buffer
    // is at most one chunk ahead of the data.
    const std::size_t chunk = std::min<std::size_t>(length - old, ipc::kInitialBodyReserve);
    body.resize(old + chunk);
    const std::size_t read = read_exact(source, body.data() + old, chunk, failure);
    if (read < chunk) {
      if (!failure.empty()) return std::unexpected(failure);
      return std::unexpected("réponse tronquée : " + std::to_string(old + read) + " octets sur " +
                             std::to_string(length));
    }
  }
  // An announced length of 0 skips the loop and must stop here, before `body[0]` is read.
  if (body.empty()) return std::unexpected(std::string("réponse vide"));
  const auto kind = static_cast<std::uint8_t>(body[0]);
  if (kind != ipc::kReplyJson && kind != ipc::kReplyRaw) {
    return std::unexpected("type de réponse inconnu : " + std::to_string(kind));
  }
  ReplyFrame frame{kind, body.substr(1)};
  // A rejection by the check is a failed exchange like a broken pipe, so it ends the engine too.
  if (check) {
    if (auto problem = check(frame)) return std::unexpected("réponse illisible : " + *problem);
  }
  return frame;
}

std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// After a failed exchange that was no time-out: give the engine a moment to
// end, then log what is known of it. The engine is not killed here.
void record_crash(EngineProcess& engine, const std::string& transport) {
  using namespace std::chrono_literals;
  // Stays as it is if no exit is seen during the polls, including when there is no child to ask.
  std::string status = "toujours actif";
  // At most 20 polls 25 ms apart, about half a second. The child's lock is released before each
  // sleep, so others can take it in between.
  for (int poll = 0; poll < 20; ++poll) {
    bool ended = false;
    if (engine.child) {
      if (auto child = engine.child->lock()) {
        if (**child) {
          if (const auto exit = (**child)->try_wait()) {
            status = exit->text();
            ended = true;
          }
        }
      }
    }
    if (ended) break;
    std::this_thread::sleep_for(25ms);
  }
  // Lets the standard-error reader take in the engine's last words.
  std::this_thread::sleep_for(50ms);
  std::string tail;
  if (engine.stderr_tail) {
    if (auto text = engine.stderr_tail->lock()) tail = trim(**text);
  }
  if (tail.empty()) tail = "(vide)";
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds =
      since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  record_engine_crash("[" + std::to_string(seconds) + "] worker : " + status + " ; tube : " + transport +
                      " ; stderr : " + tail);
}

Locked<std::deque<std::string>>& crash_log() {
  static auto* log = new Locked<std::deque<std::string>>();  // lives as long as the process
  return *log;
}

Locked<std::vector<std::string>>& sandbox_log() {
  static auto* log = new Locked<std::vector<std::string>>();  // lives as long as the process
  return *log;
}

}  // namespace

std::uint32_t reply_limit_for(const ipc::Req& request) {
  return std::holds_alternative<ipc::req::Render>(request) ? kMaxRenderReply : kMaxOtherReply;
}

std::expected<ReplyFrame, ipc::EngineError> engine_exchange(EngineProcess& engine, std::string_view request_body,
                                                            std::uint32_t reply_limit, std::uint64_t time_limit_seconds,
                                                            const ReplyCheck& check) {
  // A failed exchange may leave part of a frame in the pipes, so the engine is not used again and
  // the first error is repeated.
  if (engine.ended) return std::unexpected(*engine.ended);
  // Nothing has been sent yet, so this refusal leaves `engine.ended` unset and the engine usable.
  // It also comes before the size is narrowed to 32 bits.
  if (request_body.size() > ipc::kMaxFrameBody) return std::unexpected(ipc::EngineError::too_large("requête"));

  auto watch = std::make_shared<ExchangeWatch>();
  try {
    std::thread(request_watchdog, watch, engine.child, time_limit_seconds).detach();
  } catch (const std::system_error&) {
    // The watchdog is started before the first write; without it a stuck engine could block this
    // thread with no limit, so nothing is sent.
    return std::unexpected(ipc::EngineError::internal("fil de surveillance"));
  }

  // Kept when a pipe is missing, which is then handled below as a crash.
  std::expected<ReplyFrame, std::string> result = std::unexpected(std::string("tubes du worker absents"));
  if (engine.stdin_pipe && engine.reader) {
    const auto length = static_cast<std::uint32_t>(request_body.size());
    const char header[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                            static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    auto written = engine.stdin_pipe->write_all(std::string_view(header, 4));
    if (written) written = engine.stdin_pipe->write_all(request_body);
    if (written) {
      result = read_reply(*engine.reader, reply_limit, check);
    } else {
      result = std::unexpected(written.error());
    }
  }

  bool timed_out;
  {
    // Setting `done` and reading `timed_out` under one lock settles the race: either the watchdog
    // had already declared the time-out, or it will find `done` and return without killing.
    std::lock_guard lock(watch->mutex);
    watch->done = true;
    timed_out = watch->timed_out;
  }
  // Lets the watchdog thread end now rather than wait until its deadline.
  watch->wake.notify_one();

  if (result) return std::move(*result);
  if (timed_out) {
    engine.ended = ipc::EngineError::of(ipc::ErrorCode::worker_timeout);
  } else {
    // Can hold the caller for a little over half a second. Skipped after a time-out, where the
    // watchdog has already claimed the failure.
    record_crash(engine, result.error());
    engine.ended = ipc::EngineError::of(ipc::ErrorCode::worker_crashed);
  }
  return std::unexpected(*engine.ended);
}

// These are the two codes `engine_exchange` stores in `engine.ended`; its other errors leave the
// engine in use.
bool ends_engine(const ipc::EngineError& error) {
  return error.code == ipc::ErrorCode::worker_crashed || error.code == ipc::ErrorCode::worker_timeout;
}

void attribute_to_task(ipc::EngineError& error) {
  if (ends_engine(error)) error.reason = ipc::ErrorReason::task_engine;
}

void record_engine_crash(std::string line) {
  auto log = crash_log().lock();
  if (!log) return;
  // The oldest line makes room, so the log holds the latest crashes.
  if ((*log)->size() >= kCrashLogLines) (*log)->pop_front();
  (*log)->push_back(std::move(line));
}

std::vector<std::string> engine_crash_log() {
  auto log = crash_log().lock();
  if (!log) return {};
  return std::vector<std::string>((*log)->begin(), (*log)->end());
}

void record_sandbox_gap(std::string line) {
  auto log = sandbox_log().lock();
  if (!log) return;
  // Unlike the crash log, a full list keeps its first lines and ignores new ones. An identical
  // line is dropped too, so a repeated gap is printed once.
  if ((*log)->size() >= kSandboxGapLines || std::find((*log)->begin(), (*log)->end(), line) != (*log)->end()) return;
  // Also on the application's standard error, which the session's journal keeps.
  (void)std::fputs(("[moteur] " + line + "\n").c_str(), stderr);
  (*log)->push_back(std::move(line));
}

std::vector<std::string> sandbox_gaps() {
  auto log = sandbox_log().lock();
  if (!log) return {};
  // The copy is made before the lock is released at the end of the function.
  return **log;
}

std::expected<std::vector<std::array<float, 2>>, ipc::EngineError> validate_page_sizes(
    std::vector<std::array<float, 2>> pages) {
  if (pages.size() > kMaxPages) return std::unexpected(ipc::EngineError::too_large("pages"));
  for (const auto& page : pages) {
    for (const float side : page) {
      // NaN makes both comparisons false, so only `isfinite` catches it. A side equal to the
      // maximum passes, and one bad side refuses the whole list; an empty list is accepted.
      if (!std::isfinite(side) || side <= 0.0f || side > kMaxPageSide) {
        return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::corrupted));
      }
    }
  }
  return pages;
}

}  // namespace kavro::app
