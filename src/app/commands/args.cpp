/*
 * Finds the members of a command's JSON arguments once, then decodes them one at a time on
 * request. The constructor walks the whole text and keeps a position per key; at() sets a new
 * reader on such a position, and the typed getters decode from it through read or read_optional.
 * They all share failure_: the first failure stays, and from then on each getter gives its
 * default. A command can thus read its arguments in a row and test ok() once before using them.
 */
#include "app/commands/args.h"

namespace kavro::app {

CommandArgs::CommandArgs(std::string_view command, std::string json) : command_(command), json_(std::move(json)) {
  // Reads json_, since the parameter has been moved from; the marks kept below are positions in
  // this same text.
  ipc::JsonReader reader(json_);
  const ipc::JsonKind kind = reader.peek();
  if (kind == ipc::JsonKind::object) {
    bool whole = reader.begin_object();
    std::string key;
    while (whole && reader.next_member(key)) {
      // A repeated key: the last one counts.
      members_[key] = reader.mark();
      whole = reader.skip_value();
    }
    // The loop also stops when next_member returns false, so failed() has to tell a broken object
    // from a finished one.
    whole = whole && !reader.failed() && reader.finish();
    if (!whole) failure_ = "invalid args for command `" + command_ + "`: " + reader.error().text();
  } else if (kind == ipc::JsonKind::invalid || kind == ipc::JsonKind::end || !reader.skip_value() || !reader.finish()) {
    failure_ = "invalid args for command `" + command_ + "`: " + reader.error().text();
  }
  // Any other well-formed value has no members: each key is then missing.
}

std::optional<ipc::JsonReader> CommandArgs::at(std::string_view key, bool optional) {
  // Noted before the failure test, so that keys_asked stays complete after a failure.
  asked_.push_back(key);
  if (failure_) return std::nullopt;
  const auto it = members_.find(key);
  if (it == members_.end()) {
    if (!optional) failure_ = "command " + command_ + " missing required key " + std::string(key);
    return std::nullopt;
  }
  ipc::JsonReader reader(json_);
  reader.restore(it->second);
  // Only an optional argument treats null as absent; for a required one null goes on to the
  // decoder.
  if (optional && reader.peek() == ipc::JsonKind::null) return std::nullopt;
  return reader;
}

// Keeps an earlier failure, and returns false so that read can return the call itself. The fixed
// text serves a decoder that refused a value without a reader error.
bool CommandArgs::invalid(std::string_view key, const ipc::JsonReader& reader) {
  if (!failure_) {
    const std::string message = reader.failed() ? reader.error().text() : std::string("valeur invalide");
    failure_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + message;
  }
  return false;
}

std::uint64_t CommandArgs::u64(std::string_view key) {
  std::uint64_t value = 0;
  read(key, [&](ipc::JsonReader& r) { return r.read_u64(value); });
  // ok() also covers a failure of an earlier argument, and drops what a failed decode may have
  // left in value.
  return ok() ? value : 0;
}

std::uint16_t CommandArgs::u16(std::string_view key) {
  std::uint16_t value = 0;
  read(key, [&](ipc::JsonReader& r) { return r.read_u16(value); });
  return ok() ? value : 0;
}

std::int32_t CommandArgs::i32(std::string_view key) {
  std::int32_t value = 0;
  read(key, [&](ipc::JsonReader& r) { return r.read_i32(value); });
  return ok() ? value : 0;
}

std::uint8_t CommandArgs::byte(std::string_view key) {
  std::uint8_t value = 0;
  read(key, [&](ipc::JsonReader& r) { return r.read_u8(value); });
  return ok() ? value : 0;
}

float CommandArgs::number(std::string_view key) {
  float value = 0;
  read(key, [&](ipc::JsonReader& r) { return r.read_f32(value); });
  return ok() ? value : 0.0f;
}

bool CommandArgs::boolean(std::string_view key) {
  bool value = false;
  read(key, [&](ipc::JsonReader& r) { return r.read_bool(value); });
  return ok() && value;
}

std::string CommandArgs::text(std::string_view key) {
  std::string value;
  read(key, [&](ipc::JsonReader& r) { return r.read_string(value); });
  return ok() ? value : std::string();
}

std::size_t CommandArgs::index(std::string_view key) {
  std::uint64_t value = 0;
  // The bound makes the cast to size_t lossless.
  read(key, [&](ipc::JsonReader& r) { return r.read_u64(value, SIZE_MAX); });
  return ok() ? static_cast<std::size_t>(value) : 0;
}

std::optional<std::uint64_t> CommandArgs::optional_u64(std::string_view key) {
  std::optional<std::uint64_t> value;
  // emplace engages the optional before the read, so a failed read must be turned back into
  // nullopt below.
  read_optional(key, [&](ipc::JsonReader& r) { return r.read_u64(value.emplace()); });
  return ok() ? value : std::nullopt;
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) {
  std::optional<std::string> value;
  read_optional(key, [&](ipc::JsonReader& r) { return r.read_string(value.emplace()); });
  return ok() ? value : std::nullopt;
}

std::optional<std::size_t> CommandArgs::optional_index(std::string_view key) {
  std::optional<std::uint64_t> value;
  read_optional(key, [&](ipc::JsonReader& r) { return r.read_u64(value.emplace(), SIZE_MAX); });
  if (!ok() || !value) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

}  // namespace kavro::app
