// Putting files where the user wants them without ever leaving a half-written
// one there: a hidden sibling is written, flushed and renamed over the target.
// Also the save dialog with its default name, free output names and the
// names of temporary files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/desktop.h"
#include "base/unique_fd.h"
#include "ipc/error.h"

namespace kavro::app {

using Outcome = std::expected<void, ipc::EngineError>;

// The save dialog with one filter (label and extension `extension`, no dot)
// and a proposed name, opening on `folder` when given. nullopt when cancelled; `io` for a choice that is not
// a local UTF-8 path; a name without extension gets ".{extension}", and then
// `file_exists` when something is there already.
std::expected<std::optional<std::filesystem::path>, ipc::EngineError> ask_save_path(
    Desktop& desktop, std::string_view default_name, std::string_view extension,
    const std::optional<std::filesystem::path>& folder);

// "{stem}.{ext}", else "{stem} ({n}).{ext}" for n = 2..999, whichever is free
// first; `file_exists` when all are taken.
std::expected<std::filesystem::path, ipc::EngineError> unique_output_path(const std::filesystem::path& directory,
                                                                          std::string_view stem,
                                                                          std::string_view extension);

// "{name}-{hex}.tmp" in `directory`; no file is made.
std::filesystem::path temp_path_in(const std::filesystem::path& directory, std::string_view name);
// ".{target name, 40 chars}.{tag}-{hex}" beside the target; no file is made.
std::filesystem::path sibling_temp_path(const std::filesystem::path& target, std::string_view tag);

// The application's own records (recent files, the crash record) are the
// user's alone; the user's outputs get the usual mode less the umask.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kOutputFileMode = 0666;

// Whose file is replaced. A user's output keeps the owner, mode, group and
// access list of the file it replaces (a new one gets the usual mode less
// the umask, and the list its folder gives new files), and a link there
// replaces the file it points to. The application's own record is the
// user's alone whatever was there, and a link in its place is replaced.
enum class FileKind { output, record };

// A file being written to take the place of `destination`: the hidden
// sibling ".{name cut to 40 characters}.place-{hex}", created with the mode
// its kind gives it (owner-only when an output's destination cannot be
// looked at), so that while it is written nobody may read it who may not
// read the destination. `commit` flushes it and renames it over its target;
// one never committed is removed.
//
// A file of another owner that cannot be given to its owner (the user is
// not root) is written in place instead, so that it stays theirs with its
// group and list: the sibling, the user's alone, holds the new bytes until
// they are complete; the commit keeps a copy of the old ones beside it,
// writes the new ones into the file and puts the old ones back when that
// fails.
class Replacement {
 public:
  // For an output, `read_only` for an existing file the user may not write,
  // `read_only` "owner" for another owner's file that the user may write but
  // not read (no copy could be kept while it is written in place), and `io`
  // for a destination that is no regular file nor a link to one; `io` for a
  // sibling that cannot be made.
  static std::expected<Replacement, ipc::EngineError> begin(const std::filesystem::path& destination,
                                                            FileKind kind = FileKind::output);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  // Where the bytes go (open for writing).
  int fd() const { return fd_.get(); }
  // The file in place: flushed, given the destination's exact mode, renamed,
  // its folder flushed; it had the destination's owner, group and access
  // list from the start. Where the group or the list cannot be given (the
  // user is no member of the group, the folder's file system keeps no
  // lists), the file gets no access the replaced one did not give, and the
  // notice set below is told. Written in place, `io` when the file at the
  // destination is no longer the one `begin` found. `io` (a full disk says
  // so) and the sibling removed otherwise.
  Outcome commit();

  // Who owns the replaced file, and who may read and write it.
  struct Access {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string acl;  // its access list as stored (empty: none beyond the mode)
  };

 private:
  Replacement(std::filesystem::path target, std::filesystem::path temp, base::UniqueFd fd, std::optional<Access> keep);
  void discard();
  // Readies the sibling for its first byte: the replaced file's owner, group
  // and list given (or, for a list, the one the folder gave taken off), or
  // `keep_` narrowed to what may be given without them; or, for another
  // owner's file that cannot be given, the file itself opened to be written
  // in place.
  Outcome prepare(const struct stat& replaced, mode_t create_mode, bool inherited);
  Outcome open_in_place(const struct stat& replaced);
  Outcome commit_in_place();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  base::UniqueFd fd_;
  std::optional<Access> keep_;  // the replaced file's, restored exactly where it can be
  bool narrowed_ = false;       // the group or the list could not be kept
  base::UniqueFd in_place_;     // the replaced file itself, when it is written in place
};

// Told, on the committing thread, of each replaced file that could not keep
// its group or access list (and so lost access it gave). Set once at start;
// nothing is told while it is unset.
void set_narrowed_access_notice(std::function<void(const std::filesystem::path&)> notice);

// Copies the finished `source` over `destination` through a Replacement.
// `read_only` and `io` as there, and `io` for a source that is no regular
// file; the source stays in place.
Outcome persist_output(const std::filesystem::path& source, const std::filesystem::path& destination);

// `read_only` for an existing regular file the user may not write.
Outcome check_writable(const std::filesystem::path& path);

// Deletes and recreates the file (not atomic, not flushed): for the
// application's own crash.txt only. A file the user chose is never written this
// way (a full disk would leave neither the old file nor the new one): it goes
// through write_file_atomically. A symbolic link or other non-file is `io`.
Outcome write_file_replacing(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The whole of `bytes` at `target`, or the target unchanged, through a
// Replacement.
Outcome write_file_atomically(const std::filesystem::path& target, std::string_view bytes, FileKind kind);

struct ListedFile {
  std::uint64_t id = 0;  // the 0-based position in its list
  std::string name;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// The dossier's parts in order.
std::expected<std::vector<ListedFile>, ipc::EngineError> list_dossier_parts(AppState& state);

}  // namespace kavro::app
