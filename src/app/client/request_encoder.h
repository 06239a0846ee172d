// The application's half of the request wire format: one Req as the compact,
// externally tagged JSON text of a request frame body, floats in the
// application's canonical form.
#pragma once

#include <string>

#include "ipc/req.h"

namespace kavro::app {

// The body of one request frame. Never fails; validates nothing.
std::string encode_request(const ipc::Req& request);

// Appends the request's JSON text to `out`.
void write_req(const ipc::Req& request, std::string& out);

}  // namespace kavro::app
