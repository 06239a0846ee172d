// What a document's own file is recognised by as unchanged before it is
// overwritten: its size and modification time, and also its device, inode and
// status-change time, since a program can replace or rewrite a file keeping
// the first two (the status-change time cannot be set back). The status-change
// time also moves when nothing of the content does (a new hard link, a
// permission change): a digest of the bytes tells these apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kavro::app {

struct FileTime {
  std::int64_t seconds = 0;       // since the Unix epoch
  std::uint32_t nanoseconds = 0;  // 0..999,999,999
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileStamp {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;  // absent when the file system gives no usable time
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<FileTime> changed;  // status change; absent as `modified`
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file `path` names (symbolic links followed); nullopt when
// its metadata cannot be read.
std::optional<FileStamp> file_mtime(const std::filesystem::path& path);

// A digest of the bytes of the file `path` names (symbolic links followed);
// nullopt when it cannot be read or holds more than `max_bytes`. It tells a
// file left as it was from one rewritten, not a forgery from the original.
std::optional<std::uint64_t> file_digest(const std::filesystem::path& path, std::uint64_t max_bytes);

// A stamp and the digest of the bytes it stands for; the digest is absent when
// the file changed while it was read, or as file_digest gives none.
struct StampedFile {
  std::optional<FileStamp> stamp;
  std::optional<std::uint64_t> digest;
};
StampedFile stamp_file(const std::filesystem::path& path, std::uint64_t max_digest_bytes);

// Whether the file still is what `stamp` and `digest` describe: the same
// stamp, or a stamp that differs in the status-change time alone and the same
// digest.
bool file_unchanged(const std::filesystem::path& path, const FileStamp& stamp,
                    const std::optional<std::uint64_t>& digest, std::uint64_t max_digest_bytes);

// "{size}-{seconds}", seconds 0 when the time is absent or before the epoch.
std::string file_fingerprint(const FileStamp& stamp);

}  // namespace kavro::app
