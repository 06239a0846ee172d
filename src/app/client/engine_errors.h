// How the application reads the error text of an engine's Err reply, and the
// messages it shows for every engine error (its own and the engine's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ipc/error.h"

namespace kavro::app {

// The label of a too_large error that comes from an engine: the engine's own
// label does not travel on the wire.
inline constexpr std::string_view kEngineTooLargeLabel = "valeur trop grande";

// Reads the text of an Err reply, with the reason a code may carry
// ("io:no_space"). Codes that only the application raises, and anything
// unknown, become internal "code du worker : ..." so that they never trigger
// the handling of the real codes. Never fails.
ipc::EngineError parse_error_code(std::string_view text);

// The first `count` characters (Unicode scalar values) of UTF-8 text.
std::string truncate_chars(std::string_view text, std::size_t count);

// The French message shown to the user; an internal error's text is not part of it.
std::string error_message(const ipc::EngineError& error);

// The wire code text of an error ("io", "too_large", ...).
std::string_view error_code_text(const ipc::EngineError& error);

}  // namespace kavro::app
