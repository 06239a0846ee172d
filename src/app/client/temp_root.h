// The application's temporary names: the random name component, the one
// temporary root of this process (engines' private directories and working
// copies live in it) and the removal of roots that earlier runs left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/client/limits.h"
#include "app/client/pipes.h"
#include "ipc/error.h"

namespace kavro::app {

// 16 lower-case hexadecimal digits, new on every call, from any thread.
std::string random_hex();

// The system temporary directory: TMPDIR when it names a directory this
// process may write in, else "/tmp", so an unusable TMPDIR is not taken for a
// fault of every document opened.
std::filesystem::path system_temp_dir();

// TMPDIR when it is set, not empty and unusable (missing, not a directory, not
// writable); start-up names it on standard error.
std::optional<std::string> unusable_tmpdir();

// A root directory "pdfkavro-{hex}" and the lock that marks it as in use: the
// lock is held on a file inside the root as long as this object lives, so a
// clean-up in another process never removes a root that still holds working
// copies and undo snapshots.
class TempRoot {
 public:
  const std::filesystem::path& path() const { return path_; }

  // Creates the root directly in `parent` (mode 0700), up to 8 names; `io`
  // when none could be made.
  static std::expected<TempRoot, ipc::EngineError> create(const std::filesystem::path& parent);

 private:
  TempRoot(std::filesystem::path path, UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  UniqueFd lock_;
};

// The name of the lock file inside a root.
inline constexpr const char* kRootLockName = ".en-cours";

// This process's root, created on first use in the system temporary directory
// and kept (with its lock) for the life of the process; `io` when 8 attempts fail.
std::expected<std::filesystem::path, ipc::EngineError> session_temp_root();

// The root once session_temp_root has made it.
std::optional<std::filesystem::path> session_temp_root_if_created();

// Removes the stale roots in `parent` as of `now`: directories named
// "pdfkavro-*" (not symbolic links), owned by this user, other than
// `own_root`, whose lock nobody holds and that were modified more than a
// minute before `now`, or that have no lock and were modified more than an
// hour before. Returns how many were removed. Every failure skips its entry
// silently.
std::size_t clean_stale_roots(const std::filesystem::path& parent, const std::optional<std::filesystem::path>& own_root,
                              std::chrono::system_clock::time_point now);

// Body of the clean-up thread that start-up starts once and does not wait for:
// waits 5 s, then cleans the system temporary directory.
void stale_temp_cleanup();

}  // namespace kavro::app
