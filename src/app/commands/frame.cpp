/*
 * Resolves and compares file paths for commands that write files, and supplies the non-template
 * steps of the command frame. Comparisons use canonical paths, so a symbolic link or a ".."
 * segment does not hide that two names are one file. The paths of open documents are read under
 * the doc_paths lock: the folder and stem lookups fall back to a default when it is broken, while
 * the check against open documents reports the error.
 */
#include "app/commands/frame.h"

#include "app/state/recovery.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// The error_code overload turns a missing file or an unreadable directory into nullopt instead of
// an exception.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace

std::optional<fs::path> document_folder(AppState& state, std::uint64_t doc) {
  auto paths = lock_state(state.doc_paths);
  if (!paths) return std::nullopt;
  const auto found = (*paths)->find(doc);
  if (found == (*paths)->end()) return std::nullopt;
  return found->second.parent_path();
}

std::string document_stem(AppState& state, std::optional<std::uint64_t> doc) {
  std::string stem;
  if (doc) {
    if (auto paths = lock_state(state.doc_paths)) {
      const auto found = (*paths)->find(*doc);
      // Only the last extension goes: "report.v2.pdf" gives "report.v2".
      if (found != (*paths)->end()) stem = base::lossy_utf8(found->second.stem().native());
    }
  }
  return stem.empty() ? "document" : stem;
}

std::expected<std::optional<fs::path>, EngineError> ask_export_path(AppContext& app, std::uint64_t doc,
                                                                    std::string_view default_name,
                                                                    std::string_view extension) {
  return ask_save_path(app.desktop, default_name, extension, document_folder(app.state, doc));
}

bool same_existing_file(const fs::path& a, const fs::path& b) {
  const auto ca = canonical_or_none(a);
  const auto cb = canonical_or_none(b);
  return ca && cb && same_path(*ca, *cb);
}

std::expected<void, EngineError> refuse_same_file(const fs::path& destination, const fs::path& file) {
  if (same_existing_file(destination, file)) return std::unexpected(EngineError::of(ipc::ErrorCode::same_file));
  return {};
}

std::expected<void, EngineError> refuse_open_document_file(AppState& state, const fs::path& target,
                                                           std::optional<std::uint64_t> except) {
  const auto wanted = canonical_or_none(target);
  auto paths = lock_state(state.doc_paths);
  if (!paths) return std::unexpected(paths.error());
  // This comes after the lock check, so a broken lock is reported even for a target that does not
  // exist yet.
  if (!wanted) return {};
  for (const auto& [id, path] : **paths) {
    // An empty `except` equals no id, so every open document is then compared.
    if (id == except) continue;
    if (const auto open = canonical_or_none(path); open && same_path(*open, *wanted)) {
      return std::unexpected(EngineError::of(ErrorCode::same_file));
    }
  }
  return {};
}

std::expected<EngineProcess, EngineError> spawn_engine_for_state(AppState& state) {
  return spawn_engine_for_paths(engine_paths(state));
}

Outcome write_chosen_file(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, bytes, FileKind::output);
}

std::expected<std::vector<std::string>, EngineError> local_chosen_paths(const std::vector<DialogChoice>& picked) {
  std::vector<std::string> paths;
  for (const auto& choice : picked) {
    if (!choice.local) continue;
    // One path that is not UTF-8 fails the whole selection, whereas a choice that is not local is
    // merely skipped.
    if (!is_valid_utf8(choice.local->native())) return std::unexpected(EngineError::of(ErrorCode::io));
    paths.push_back(choice.local->native());
  }
  return paths;
}

}  // namespace kavro::app
