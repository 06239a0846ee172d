// What one exchange with an engine yields: a JSON reply decoded into a Resp,
// or the raw bytes of a picture (a rendered page, a photo preview).
#pragma once

#include <string>
#include <variant>

#include "ipc/resp.h"

namespace kavro::app {

namespace reply {
struct Json {
  ipc::Resp resp;
  friend bool operator==(const Json&, const Json&) = default;
};
struct Bytes {
  std::string data;  // the body without its kind byte; may be empty
  friend bool operator==(const Bytes&, const Bytes&) = default;
};
}  // namespace reply

using EngineReply = std::variant<reply::Json, reply::Bytes>;

}  // namespace kavro::app
