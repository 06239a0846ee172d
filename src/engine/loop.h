// The engine's request loop over any byte source and sink, so that tests can
// feed it frames in memory.
#pragma once

#include "engine/state.h"
#include "ipc/frame.h"

namespace kavro::engine {

// Serves framed requests until the input ends or the protocol breaks.
void serve_requests(ipc::ByteSource& input, ipc::ByteSink& output, EngineState& state);

}  // namespace kavro::engine
