// The request dispatcher: one arm per request, the checks each needs, and
// what happens to the open document afterwards. Never fails: every engine
// error becomes the reply "Err".
#pragma once

#include "engine/state.h"
#include "ipc/req.h"

namespace kavro::engine {

EngineReply handle_request(EngineState& state, ipc::Req&& request);

}  // namespace kavro::engine
