// What a document's own file is recognised by as unchanged before it is
// overwritten: its size and modification time, and also its device, inode and
// status-change time, since a program can replace or rewrite a file keeping
// the first two (the status-change time cannot be set back).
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

// "{size}-{seconds}", seconds 0 when the time is absent or before the epoch.
std::string file_fingerprint(const FileStamp& stamp);

}  // namespace kavro::app
