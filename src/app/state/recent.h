// The recent list: the last documents opened, most recent first, in memory
// and in "recent.json" in the application data directory, so that it
// survives a restart.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

inline constexpr const char* kRecentFileName = "recent.json";

// Appends the compact JSON array of the texts.
void write_json_string_list(const std::vector<std::string>& texts, std::string& out);

// Puts the path first (an equal entry moves), keeps 12 and rewrites the file
// when its place is known. Never fails; a broken lock skips the addition.
void add_recent_file(AppState& state, const std::filesystem::path& path);

// Removes every entry equal to the one at `index` and rewrites the file.
// `no_such_doc` for an index past the end.
std::expected<void, ipc::EngineError> forget_recent_entry(AppState& state, std::size_t index);

// The start-up half: creates the data directory, reads "recent.json" in it
// (a missing or malformed file gives an empty list), keeps the first 12
// entries that are regular files, and sets where the list is written.
void load_recent_files(AppState& state, const std::filesystem::path& data_dir);

// The entries of a "recent.json" text; empty when it is not a JSON array of
// strings with nothing but white space around it.
std::vector<std::filesystem::path> parse_recent_json(std::string_view text);

}  // namespace kavro::app
