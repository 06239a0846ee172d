// One exchange with an engine under a time limit: the request frame out, the
// reply frame back, a watchdog that kills a stalled engine, and the telling
// apart of a time-out from a crash, with a crash-log line for the latter.
// The typed request (engine_request.h) is a thin layer over engine_exchange.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/engine_process.h"
#include "app/client/limits.h"
#include "ipc/error.h"
#include "ipc/frame.h"
#include "ipc/limits.h"
#include "ipc/req.h"

namespace kavro::app {

// The reply length the application accepts after this request.
std::uint32_t reply_limit_for(const ipc::Req& request);

// A reply body as it came: its kind byte (0 JSON, 1 raw) and the payload.
struct ReplyFrame {
  std::uint8_t kind = ipc::kReplyJson;
  std::string payload;
};

// Looks further at a well-formed reply body (the JSON decoding); a text says
// what is wrong with it and makes the exchange a crash.
using ReplyCheck = std::function<std::optional<std::string>(const ReplyFrame&)>;

// One exchange: writes `request_body` as one frame and reads one reply of at
// most `reply_limit` bytes, while a watchdog kills the engine once
// `time_limit_seconds` have passed. The caller holds the record's lock for the
// whole call. Errors: `too_large` "requête" (nothing sent); `internal` "fil de
// surveillance"; `worker_timeout`; `worker_crashed` (with a crash-log line).
// After either worker error the record keeps it in `ended` and every later
// exchange answers it at once, sending nothing, until a new engine takes the
// record over (replace_engine_process).
std::expected<ReplyFrame, ipc::EngineError> engine_exchange(EngineProcess& engine, std::string_view request_body,
                                                            std::uint32_t reply_limit, std::uint64_t time_limit_seconds,
                                                            const ReplyCheck& check = {});

// True for the two errors after which the engine is done for.
bool ends_engine(const ipc::EngineError& error);
// For an engine started for one task (a conversion, a preview) rather than
// for a document: either of those two errors says so, not that a document's
// file is probably damaged.
void attribute_to_task(ipc::EngineError& error);

// The process-wide log of the last 10 engine failures, oldest first, in memory
// only.
void record_engine_crash(std::string line);
// A copy of the lines; none when the log's lock is poisoned.
std::vector<std::string> engine_crash_log();

// What engines said of a confinement they could not fully apply (the
// engine's line "bac à sable incomplet : {steps}"), each distinct line once,
// at most 10, oldest first, in memory only: a weakened sandbox shows in the
// diagnostics.
inline constexpr std::string_view kSandboxGapPrefix = "bac à sable incomplet : ";
void record_sandbox_gap(std::string line);
std::vector<std::string> sandbox_gaps();

// The page sizes of an Opened reply, checked: more than 20,000 pages is
// `too_large` "pages"; a side that is not finite, not above 0 or above 14,400
// points is `corrupted`.
using ipc::kMaxPages;
using ipc::kMaxPageSide;
std::expected<std::vector<std::array<float, 2>>, ipc::EngineError> validate_page_sizes(
    std::vector<std::array<float, 2>> pages);

}  // namespace kavro::app
