// The typed exchange every command uses: one Req out, one EngineReply back,
// under the time limit the command chooses.
#pragma once

#include <cstdint>
#include <expected>

#include "app/client/engine_process.h"
#include "app/client/engine_reply.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::app {

// Sends `request` and reads its reply. An engine's Err is a successful
// exchange (Json holding Err). Errors as engine_exchange: `too_large`
// "requête", `internal` "fil de surveillance", `worker_timeout`,
// `worker_crashed` (a reply that is not exactly one Resp included). The
// caller holds the record's lock for the whole call, and after either worker
// error forgets the document or drops the engine.
std::expected<EngineReply, ipc::EngineError> engine_request(EngineProcess& engine, const ipc::Req& request,
                                                            std::uint64_t time_limit_seconds);

}  // namespace kavro::app
