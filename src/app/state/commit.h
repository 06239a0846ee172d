// Writing new content over a document's own file, the one place besides a
// protect that does so: only when the file is as it was when opened or last
// saved, and always through a hidden sibling renamed over it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/client/engine_process.h"
#include "app/client/engine_reply.h"
#include "app/state/edit_step.h"
#include "ipc/error.h"

namespace kavro::app {

// Done is success; the engine's Err its error; any other reply (raw bytes
// included) internal "réponse inattendue"; a failed exchange its error.
std::expected<void, ipc::EngineError> expect_done(std::expected<EngineReply, ipc::EngineError> reply);

// A save's reply: Done, or Saved, which tells whether a glyph under a
// redaction zone could not be read (true); anything else as expect_done.
std::expected<bool, ipc::EngineError> expect_saved(std::expected<EngineReply, ipc::EngineError> reply);

struct Commit {
  // Success: the own file now holds the content, or there was nothing to
  // write; the working copy is gone and the stamp renewed. Else file_changed
  // (nothing written) or the error of putting the file in place.
  std::expected<void, ipc::EngineError> written;
  // The engine's reopening, which follows in every case.
  std::expected<PageSizes, ipc::EngineError> reopened;
};

// Puts `content` (else the working copy; with neither nothing is written)
// over the document's own file, then reopens the document. The engine must
// hold no document (after Close, or a Save, which closes it). The caller
// holds the entry's lock. `password`, when given, becomes the document's
// password once the file is written, and only then.
Commit commit_to_file(EngineProcess& engine, const std::optional<std::filesystem::path>& content,
                      const std::optional<std::string>& password = std::nullopt);

}  // namespace kavro::app
