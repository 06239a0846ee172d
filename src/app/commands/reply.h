// What a command answers the page: a JSON value, raw bytes or a rejection,
// and the error records every command and event reports failures with.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/error.h"

namespace kavro::app {

struct CommandReply {
  enum class Kind : std::uint8_t { json, bytes, rejected };
  Kind kind = Kind::json;
  // JSON text; the raw bytes; or the rejection value as JSON text (an error
  // object, or a JSON string for the argument layer's texts).
  std::string body;

  static CommandReply json(std::string text) { return {Kind::json, std::move(text)}; }
  static CommandReply bytes(std::string data) { return {Kind::bytes, std::move(data)}; }
  static CommandReply null() { return {Kind::json, "null"}; }
  // A rejection with a plain text (argument errors, writer failures).
  static CommandReply rejected_text(std::string_view text);
  // A rejection with the error object of error_to_invoke_value.
  static CommandReply rejected(const ipc::EngineError& error, std::optional<std::string_view> name = std::nullopt);

  friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// Receives a command's one reply, from whichever thread finished it.
using ReplyChannel = std::function<void(CommandReply)>;

// The error record of the events and of the launch result.
struct ErrorPayload {
  std::string_view code;
  std::string_view reason;  // what happened, where the code alone does not say it; may be empty
  std::string message;
  std::optional<std::uint64_t> doc;  // only for already_open
  std::optional<std::string> name;   // the file's name, for files opened from outside the page
  friend bool operator==(const ErrorPayload&, const ErrorPayload&) = default;
};

ErrorPayload error_payload(const ipc::EngineError& error);

// {"code":..,"reason":..,"message":..,"doc":..,"name":..}, "reason", "doc" and
// "name" only when present.
void write_error_payload(std::string& out, const ErrorPayload& payload);

// The rejection object {"code":..,"reason":..,"doc":..,"message":..,"name":..,"closed":..,"detail":..}
// ("reason" only when the error has one: "no_space", "task"; "name" only when
// given: the file an open failed for; "closed" and "detail"
// only for a document closed after its engine failed, "detail" when its
// working copy was kept); an internal error
// shows only "Erreur interne." and its text goes to standard error after
// "[interne] ".
std::string error_to_invoke_value(const ipc::EngineError& error, std::optional<std::string_view> name = std::nullopt);

// A text as a JSON string, none as null, a failure as its rejection.
CommandReply reply_optional_string(const std::expected<std::optional<std::string>, ipc::EngineError>& result);

}  // namespace kavro::app
