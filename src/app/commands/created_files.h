// Files a command wrote where the user chose. The application keeps them by
// position for the session, so that the page can open one or show its folder
// by that position alone and never hands a path of its own; and the names a
// save dialog proposes, which the page gives in its own language.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "ipc/error.h"

namespace kavro::app {

// Characters kept of a proposed file name.
inline constexpr std::size_t kMaxProposedNameChars = 60;
// Bytes kept of a name made from a document's own: a file name holds 255,
// its extension included.
inline constexpr std::size_t kMaxDocumentStemBytes = 200;

// What a command wrote: one file, or the first of several in one folder.
struct Created {
  std::filesystem::path file;
  std::uint64_t count = 1;
};

// The proposed file name without extension: letters, digits, spaces, "-" and
// "_" of `name` (at most 60), trimmed; `fallback` when none is given or
// nothing is left.
std::string proposed_stem(const std::optional<std::string>& name, std::string_view fallback);

// The proposed file name without extension for a name the page made from the
// document's own ("facture (copie)", "manuel pages 3–27"): every character a
// file name may hold is kept, not "/" or a control character, nor leading
// dots (at most kMaxDocumentStemBytes, whole characters); `fallback` when
// none is given or nothing is left.
std::string proposed_document_stem(const std::optional<std::string>& name, std::string_view fallback);

// Keeps `created.file` (at most kMaxCreatedFiles in a session) and writes
// {"name": its file name, "folder": its folder's name, "files": count, "out":
// its position}; "out" is left out once the list is full.
void write_created(std::string& out, AppState& state, const Created& created);

// As write_created, "false" for none (a dialog was cancelled).
void write_created_or_false(std::string& out, AppState& state, const std::optional<Created>& created);

// The reply writer of a command that created a file, or none.
inline auto created_writer(AppState& state) {
  return [&state](std::string& out, const std::optional<Created>& created) {
    write_created_or_false(out, state, created);
  };
}

// The path at `position` of a list of the state (created files, recent
// files, folder hits), copied under its lock; no_such_doc when there is none.
std::expected<std::filesystem::path, ipc::EngineError> listed_path(Locked<std::vector<std::filesystem::path>>& list,
                                                                   std::size_t position);

// A "file://" address of the path with every byte but unreserved ones and
// "/" percent-encoded, so that it reaches an opener as one plain word.
std::string file_uri(const std::filesystem::path& path);

}  // namespace kavro::app
