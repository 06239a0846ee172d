// The argument object of a command, read by key. Each read records the first
// failure and gives a default value; later reads then do nothing, and the
// command answers with the failure's text instead of running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/reply.h"
#include "ipc/json_reader.h"

namespace kavro::app {

class CommandArgs {
 public:
  // `json` is the argument object as the page sent it.
  CommandArgs(std::string_view command, std::string json);

  std::uint64_t u64(std::string_view key);
  std::uint16_t u16(std::string_view key);
  std::int32_t i32(std::string_view key);
  std::uint8_t byte(std::string_view key);
  float number(std::string_view key);
  bool boolean(std::string_view key);
  std::string text(std::string_view key);
  std::size_t index(std::string_view key);
  // Absent or null gives nullopt.
  std::optional<std::uint64_t> optional_u64(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<std::size_t> optional_index(std::string_view key);

  // A structured argument: `decode(reader)` reads the member's value from the
  // reader and returns false on failure, leaving the reader's error.
  template <class Decode>
  bool read(std::string_view key, Decode&& decode) {
    auto reader = at(key, false);
    if (!reader) return false;
    if (!decode(*reader) || reader->failed()) return invalid(key, *reader);
    return true;
  }
  // As read, but absent or null is fine (and `decode` is not called).
  template <class Decode>
  bool read_optional(std::string_view key, Decode&& decode) {
    auto reader = at(key, true);
    if (!reader) return ok();
    if (!decode(*reader) || reader->failed()) return invalid(key, *reader);
    return true;
  }

  bool ok() const { return !failure_; }
  // The text rejection of the first failure.
  CommandReply rejection() const { return CommandReply::rejected_text(failure_.value_or(std::string())); }
  const std::optional<std::string>& failure() const { return failure_; }
  // Every key asked for, in order, after a failure too: what the command reads
  // (the keys are the commands' literals, so views of them stay valid).
  const std::vector<std::string_view>& keys_asked() const { return asked_; }

 private:
  // A reader at the member's value; nullopt when the member is missing (a
  // failure unless `optional`), or null and `optional`, or after a failure.
  std::optional<ipc::JsonReader> at(std::string_view key, bool optional);
  bool invalid(std::string_view key, const ipc::JsonReader& reader);

  std::string command_;
  std::string json_;
  std::map<std::string, ipc::JsonReader::Mark, std::less<>> members_;
  std::optional<std::string> failure_;
  std::vector<std::string_view> asked_;
};

}  // namespace kavro::app
