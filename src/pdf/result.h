// Results of the document layer: a value or the engine error that the
// operation's caller sends back as the reply "Err".
#pragma once

#include <expected>

#include "ipc/error.h"

namespace kavro::pdf {

using ipc::EngineError;
using ipc::ErrorCode;

template <class T>
using Result = std::expected<T, EngineError>;

// Success without a value.
using Status = std::expected<void, EngineError>;

inline std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }
inline std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(std::move(error)); }
// A failed write answered as `io` whatever the writer said, keeping a full
// disk's reason.
inline std::unexpected<EngineError> fail_as_io(EngineError error) {
  return error.code == ErrorCode::io ? fail(std::move(error)) : fail(ErrorCode::io);
}

}  // namespace kavro::pdf
