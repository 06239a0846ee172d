// The request dispatcher: one table of what each request needs (an open
// document, outputs that are none of its inputs) and what happens around it
// (the text cache emptied, the document closed), and one arm per request.
// Never fails: every engine error becomes the reply "Err".
#pragma once

#include "engine/state.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::engine {

EngineReply handle_request(EngineState& state, ipc::Req&& request);

// The reply "Err" of an engine error.
EngineReply error_reply(const ipc::EngineError& error);

}  // namespace kavro::engine
