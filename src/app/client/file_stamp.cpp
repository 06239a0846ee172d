#include "app/client/file_stamp.h"

#include <sys/stat.h>

namespace kavro::app {

namespace {

std::optional<FileTime> file_time(const struct timespec& time) {
  if (time.tv_nsec < 0 || time.tv_nsec > 999'999'999) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

}  // namespace

std::optional<FileStamp> file_mtime(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified = file_time(info.st_mtim);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.changed = file_time(info.st_ctim);
  return stamp;
}

std::string file_fingerprint(const FileStamp& stamp) {
  const std::int64_t seconds = stamp.modified && stamp.modified->seconds > 0 ? stamp.modified->seconds : 0;
  return std::to_string(stamp.size) + "-" + std::to_string(seconds);
}

}  // namespace kavro::app
