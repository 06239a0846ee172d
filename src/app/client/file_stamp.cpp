#include "app/client/file_stamp.h"

#include <sys/stat.h>

namespace kavro::app {

std::optional<FileStamp> file_mtime(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  if (info.st_mtim.tv_nsec >= 0 && info.st_mtim.tv_nsec <= 999'999'999) {
    stamp.modified =
        FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  }
  return stamp;
}

std::string file_fingerprint(const FileStamp& stamp) {
  const std::int64_t seconds = stamp.modified && stamp.modified->seconds > 0 ? stamp.modified->seconds : 0;
  return std::to_string(stamp.size) + "-" + std::to_string(seconds);
}

}  // namespace kavro::app
