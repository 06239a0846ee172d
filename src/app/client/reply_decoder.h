// Reads the body of one reply frame from an engine: raw bytes, or the JSON of
// one Resp decoded straight into its records. Strict about the envelope (one
// kind byte, one variant, nothing after the value); inside records unknown
// members are skipped. Failures are texts ending with the line and column
// in the JSON text (counted after the kind byte).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "app/client/engine_reply.h"
#include "ipc/resp.h"

namespace kavro::app {

// Kind byte 1: the bytes after it; kind byte 0: the Resp of the JSON text
// after it. An empty body or any other kind byte fails with "invalid data".
std::expected<EngineReply, std::string> decode_reply(std::string_view body);
// The same, taking the body over so that raw bytes are not copied.
std::expected<EngineReply, std::string> decode_reply(std::string&& body);

// The Resp of one JSON text.
std::expected<ipc::Resp, std::string> read_resp(std::string_view json);

// The variant number of a Resp variant name (exact bytes); on no match the
// message names the variant and lists the 15 names.
std::expected<std::size_t, std::string> resp_variant_from_name(std::string_view name);

}  // namespace kavro::app
