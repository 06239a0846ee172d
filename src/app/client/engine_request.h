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
// caller holds the record's lock for the whole call; after either worker
// error the record answers it again without sending anything, until a new
// engine takes the document over or the throwaway engine is dropped.
std::expected<EngineReply, ipc::EngineError> engine_request(EngineProcess& engine, const ipc::Req& request,
                                                            std::uint64_t time_limit_seconds);

}  // namespace kavro::app
