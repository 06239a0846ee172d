#include "app/client/file_stamp.h"

#include <sys/stat.h>

#include <functional>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/unique_fd.h"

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

std::optional<std::uint64_t> file_digest(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // A FIFO put in the file's place would block an ordinary open for ever.
  const base::UniqueFd fd = base::open_regular_file(path.native());
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::nullopt;
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t digest = 14'695'981'039'346'656'037ULL;
  std::uint64_t total = 0;
  for (;;) {
    const auto got = base::read_some(fd.get(), buffer.data(), buffer.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    total += *got;
    if (total > max_bytes) return std::nullopt;
    digest = (digest ^ std::hash<std::string_view>{}(std::string_view(buffer.data(), *got))) * 1'099'511'628'211ULL;
  }
  return digest ^ total;
}

StampedFile stamp_file(const std::filesystem::path& path, std::uint64_t max_digest_bytes) {
  StampedFile stamped{file_mtime(path), std::nullopt};
  if (!stamped.stamp) return stamped;
  const auto digest = file_digest(path, max_digest_bytes);
  if (file_mtime(path) == stamped.stamp) stamped.digest = digest;
  return stamped;
}

bool file_unchanged(const std::filesystem::path& path, const FileStamp& stamp,
                    const std::optional<std::uint64_t>& digest, std::uint64_t max_digest_bytes) {
  // file_mtime already counts a nanosecond part out of range as no time.
  const auto now = file_mtime(path);
  if (!now) return false;
  if (*now == stamp) return true;
  const bool status_only = now->size == stamp.size && now->modified == stamp.modified && now->device == stamp.device &&
                           now->inode == stamp.inode;
  return status_only && digest && file_digest(path, max_digest_bytes) == digest;
}

std::string file_fingerprint(const FileStamp& stamp) {
  const std::int64_t seconds = stamp.modified && stamp.modified->seconds > 0 ? stamp.modified->seconds : 0;
  return std::to_string(stamp.size) + "-" + std::to_string(seconds);
}

}  // namespace kavro::app
