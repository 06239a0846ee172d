#include "app/state/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/client/engine_errors.h"
#include "app/client/pipes.h"
#include "app/client/temp_root.h"
#include "app/state/limits.h"
#include "app/state/paths.h"
#include "base/io.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;
using ipc::ErrorReason;
namespace fs = std::filesystem;

constexpr std::size_t kCopyBlock = 1 << 16;
// An access list of a few thousand entries; no real one is larger.
constexpr ssize_t kMaxAccessListBytes = 1 << 16;
constexpr std::string_view kPlaceTag = "place";
// The copy of a file written in place, kept until its new bytes are whole.
constexpr std::string_view kKeepTag = "keep";
constexpr auto kAnyOwner = static_cast<uid_t>(-1);
constexpr auto kAnyGroup = static_cast<gid_t>(-1);

std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

bool lstat_path(const fs::path& path, struct stat& info) { return !has_nul(path) && ::lstat(path.c_str(), &info) == 0; }

bool user_may_write(const fs::path& path) { return !has_nul(path) && ::access(path.c_str(), W_OK) == 0; }

// What a failed write said: its errno, or -1 when a write took no byte.
int write_failure(const std::expected<void, int>& written) { return written.error() != 0 ? written.error() : -1; }

using base::sync_fd;

// Flushes the directory entry of a rename; best effort, the file is in place.
void sync_directory(const fs::path& directory) {
  const fs::path dir = directory.empty() ? fs::path(".") : directory;
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)sync_fd(fd.get());
}

UniqueFd create_exclusive(const fs::path& path, mode_t mode = kOutputFileMode) {
  if (has_nul(path)) return UniqueFd();
  return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

std::string sibling_name_part(const fs::path& target) {
  const std::string name = file_name_string(target);
  return name.empty() ? std::string("pdf") : truncate_chars(name, kSiblingNameChars);
}

// A dot after the first character; "name." has an empty extension.
bool has_extension(const std::string& name) { return name.find('.', 1) != std::string::npos; }

// The extended attributes holding a file's access list and the list a
// folder gives the files made in it (POSIX ACLs).
constexpr const char* kAccessListAttribute = "system.posix_acl_access";
constexpr const char* kDefaultListAttribute = "system.posix_acl_default";

// `path`'s access list as stored; empty when it has none or it cannot be read.
std::string access_list(const fs::path& path) {
  std::string list(256, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t got = ::getxattr(path.c_str(), kAccessListAttribute, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      return list;
    }
    if (errno != ERANGE) return {};
    const ssize_t size = ::getxattr(path.c_str(), kAccessListAttribute, nullptr, 0);
    if (size <= 0 || size > kMaxAccessListBytes) return {};
    list.resize(static_cast<std::size_t>(size));
  }
  return {};
}

// Whether files made in `folder` take an access list from it.
bool gives_default_list(const fs::path& folder) {
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  return ::getxattr(dir.c_str(), kDefaultListAttribute, nullptr, 0) > 0;
}

// Takes off the access list a new file took from its folder; false, with
// errno set, when one may be left.
bool drop_access_list(int fd) {
  return ::fremovexattr(fd, kAccessListAttribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies all of `from`, from its start, over the start of `to`: 0, errno,
// or -1 when a write took no byte.
int copy_from_start(int from, int to) {
  if (::lseek(to, 0, SEEK_SET) != 0) return errno;
  std::string block(kCopyBlock, '\0');
  for (off_t at = 0;;) {
    const ssize_t got = base::retry_interrupted([&] { return ::pread(from, block.data(), block.size(), at); });
    if (got < 0) return errno;
    if (got == 0) return 0;
    at += got;
    if (auto written = base::write_all(to, std::string_view(block.data(), static_cast<std::size_t>(got))); !written) {
      return write_failure(written);
    }
  }
}

// `file` made to hold exactly the bytes of `with`, flushed.
int overwrite(int file, int with) {
  if (::ftruncate(file, 0) != 0) return errno;
  if (const int copied = copy_from_start(with, file); copied != 0) return copied;
  return sync_fd(file) ? 0 : errno;
}

// A hidden file of the user's alone beside a target, removed when it goes
// unless kept.
class PrivateSibling {
 public:
  static PrivateSibling make(const fs::path& target, std::string_view tag) {
    PrivateSibling made(sibling_temp_path(target, tag));
    made.fd = create_exclusive(made.path_, kPrivateFileMode);
    if (!made.fd) {
      made.path_.clear();
    } else if (!drop_access_list(made.fd.get())) {
      made.fd.reset();  // its errno stands
    }
    return made;
  }
  PrivateSibling(PrivateSibling&& other) noexcept
      : fd(std::move(other.fd)), path_(std::exchange(other.path_, fs::path())) {}
  PrivateSibling& operator=(PrivateSibling&&) = delete;
  PrivateSibling(const PrivateSibling&) = delete;
  PrivateSibling& operator=(const PrivateSibling&) = delete;
  ~PrivateSibling() {
    fd.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void keep() { path_.clear(); }

  UniqueFd fd;

 private:
  explicit PrivateSibling(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The owning group's permissions in a stored access list, masked, as mode
// group bits; none when the list cannot be read. The stored form: a 4-byte
// version, then entries of a 2-byte tag, 2-byte permissions, 4-byte id,
// little-endian.
mode_t owning_group_bits(std::string_view list) {
  constexpr std::uint16_t kOwningGroup = 0x04, kMask = 0x10;
  constexpr std::size_t kHeader = 4, kEntry = 8;
  std::optional<unsigned> group, mask;
  for (std::size_t at = kHeader; at + kEntry <= list.size(); at += kEntry) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(list[at + i])); };
    const unsigned tag = byte(0) | (byte(1) << 8U);
    const unsigned permissions = (byte(2) | (byte(3) << 8U)) & 7U;
    if (tag == kOwningGroup) group = permissions;
    if (tag == kMask) mask = permissions;
  }
  if (!group) return 0;
  return static_cast<mode_t>((*group & mask.value_or(7U)) << 3U);
}

std::mutex& notice_lock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const fs::path&)>& narrowed_notice() {
  static std::function<void(const fs::path&)> notice;
  return notice;
}

void tell_narrowed(const fs::path& file) {
  const std::lock_guard lock(notice_lock());
  if (narrowed_notice()) narrowed_notice()(file);
}

}  // namespace

std::expected<std::optional<fs::path>, EngineError> ask_save_path(Desktop& desktop, std::string_view default_name,
                                                                  std::string_view extension,
                                                                  const std::optional<fs::path>& folder) {
  const FileFilter filter{std::string(extension), {std::string(extension)}};
  const auto choice = desktop.save_dialog(default_name, filter, folder);
  if (!choice) return std::optional<fs::path>();
  if (!choice->local || !is_valid_utf8(choice->local->native())) return fail(ErrorCode::io);
  fs::path path = *choice->local;
  if (has_extension(path.filename().native())) return std::optional<fs::path>(path);
  path += ".";
  path += std::string(extension);
  struct stat info {};
  if (lstat_path(path, info)) return fail(ErrorCode::file_exists);
  return std::optional<fs::path>(path);
}

std::expected<fs::path, EngineError> unique_output_path(const fs::path& directory, std::string_view stem,
                                                        std::string_view extension) {
  const std::string stem_text(stem);
  const std::string ext(extension);
  struct stat info {};
  fs::path candidate = directory / (stem_text + "." + ext);
  if (!lstat_path(candidate, info)) return candidate;
  for (int number = 2; number <= kMaxUniqueNumber; ++number) {
    std::string name = stem_text;
    name.append(" (").append(std::to_string(number)).append(").").append(ext);
    candidate = directory / name;
    if (!lstat_path(candidate, info)) return candidate;
  }
  return fail(ErrorCode::file_exists);
}

fs::path temp_path_in(const fs::path& directory, std::string_view name) {
  return directory / (std::string(name) + "-" + random_hex() + ".tmp");
}

fs::path sibling_temp_path(const fs::path& target, std::string_view tag) {
  return target.parent_path() / ("." + sibling_name_part(target) + "." + std::string(tag) + "-" + random_hex());
}

std::expected<Replacement, EngineError> Replacement::begin(const fs::path& destination, FileKind kind) {
  // 1. Where the bytes go, and the mode of the file there already.
  fs::path target = destination;
  std::optional<Access> keep;
  mode_t create_mode = kOutputFileMode;
  struct stat info {};
  if (kind == FileKind::record) {
    create_mode = kPrivateFileMode;
    // The application's own record: the user's alone, whatever its group.
    keep = Access{kPrivateFileMode, kAnyOwner, kAnyGroup, {}};
  } else if (lstat_path(destination, info)) {
    if (S_ISLNK(info.st_mode)) {
      char* resolved = ::realpath(destination.c_str(), nullptr);
      if (resolved == nullptr) return fail(ErrorCode::io);
      target = resolved;
      std::free(resolved);
      if (::stat(target.c_str(), &info) != 0) return fail(ErrorCode::io);
    }
    if (!S_ISREG(info.st_mode)) return fail(ErrorCode::io);
    if (!user_may_write(target)) return fail(ErrorCode::read_only);
    keep = Access{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid, access_list(target)};
    // The sibling is never wider than the file it replaces: made in another
    // group than the file's, it gives its group nothing until it is in the
    // file's. The bits the umask takes off come back at the commit.
    create_mode = keep->mode & (info.st_gid == ::getegid() ? 0777 : 0707);
    // Until its access list is given, its group bits would be the list's
    // mask, granted to the whole owning group.
    if (!keep->acl.empty()) create_mode &= ~static_cast<mode_t>(070) | owning_group_bits(keep->acl);
  } else if (has_nul(destination) || errno != ENOENT) {
    create_mode = kPrivateFileMode;
  }

  // 2. The sibling, with that mode from its first moment, and the owner,
  // group and access list before a byte is written. A folder's default list
  // would reach whoever it names through the mode's group bits (its mask):
  // a file that replaces another is made the user's alone until its own
  // list, or none, is in place. A new file takes the folder's list.
  const bool inherited = keep && gives_default_list(target.parent_path());
  fs::path temp = sibling_temp_path(target, kPlaceTag);
  UniqueFd fd = create_exclusive(temp, inherited ? create_mode & 0700 : create_mode);
  if (!fd) return std::unexpected(EngineError::io_failure(errno));
  Replacement replacement(std::move(target), std::move(temp), std::move(fd), std::move(keep));
  if (replacement.keep_) {
    if (auto ready = replacement.prepare(info, create_mode, inherited); !ready) return std::unexpected(ready.error());
  }
  return replacement;
}

Replacement::Replacement(fs::path target, fs::path temp, UniqueFd fd, std::optional<Access> keep)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)), keep_(std::move(keep)) {}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      fd_(std::move(other.fd_)),
      keep_(std::move(other.keep_)),
      narrowed_(other.narrowed_),
      in_place_(std::move(other.in_place_)) {}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
  fd_.reset();
  in_place_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Outcome Replacement::commit() {
  if (temp_.empty()) return fail(ErrorCode::io);
  if (in_place_) return commit_in_place();
  const int failure = [&]() -> int {
    if (!sync_fd(fd_.get())) return errno;
    struct stat info {};
    if (keep_ && (::fstat(fd_.get(), &info) != 0 || (info.st_mode & 07777) != keep_->mode) &&
        ::fchmod(fd_.get(), keep_->mode) != 0) {
      return errno;
    }
    if (::close(fd_.release()) != 0) return errno;
    return ::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
  }();
  if (failure != 0) {
    discard();
    return std::unexpected(EngineError::io_failure(failure));
  }
  temp_.clear();
  sync_directory(target_.parent_path());
  if (narrowed_) tell_narrowed(target_);
  return {};
}

Outcome Replacement::prepare(const struct stat& replaced, mode_t create_mode, bool inherited) {
  const auto failed = [] { return std::unexpected(EngineError::io_failure(errno)); };
  // Only root may give a file to someone else; anyone else writes another
  // owner's file in place.
  if (keep_->owner != kAnyOwner && keep_->owner != ::geteuid() &&
      ::fchown(fd_.get(), keep_->owner, keep_->group) != 0) {
    return open_in_place(replaced);
  }
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return failed();
  constexpr auto kGroupBits = static_cast<mode_t>(070);
  // Another group's members would get the group's bits: none then.
  if (keep_->group != kAnyGroup && info.st_gid != keep_->group &&
      ::fchown(fd_.get(), static_cast<uid_t>(-1), keep_->group) != 0) {
    narrowed_ = true;
    keep_->mode &= ~kGroupBits;
  }
  if (keep_->acl.empty()) {
    if (!inherited) return {};
    // The folder's entries go before the mode gives its mask back.
    if (!drop_access_list(fd_.get()) || ::fchmod(fd_.get(), create_mode & keep_->mode & 0777) != 0) return failed();
    return {};
  }
  // Without the list, the mode's group bits (the list's mask) would go to
  // the whole owning group: it keeps only its own entry's, within the mask.
  if (narrowed_ || ::fsetxattr(fd_.get(), kAccessListAttribute, keep_->acl.data(), keep_->acl.size(), 0) != 0) {
    narrowed_ = true;
    keep_->mode &= ~kGroupBits | owning_group_bits(keep_->acl);
    if (inherited && !drop_access_list(fd_.get())) return failed();
    if (::fchmod(fd_.get(), keep_->mode & 0777) != 0) return failed();
  }
  return {};
}

Outcome Replacement::open_in_place(const struct stat& replaced) {
  // The sibling only holds the new bytes until they go into the file: the
  // user's alone.
  if (!drop_access_list(fd_.get()) || ::fchmod(fd_.get(), kPrivateFileMode) != 0) {
    return std::unexpected(EngineError::io_failure(errno));
  }
  // The file that was looked at, not a link put in its place since.
  UniqueFd file(::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    // Written but not read: no copy of it could be kept while it is written.
    if (errno == EACCES) {
      return std::unexpected(EngineError::with_reason(ErrorCode::read_only, ErrorReason::other_owner));
    }
    return std::unexpected(EngineError::io_failure(errno));
  }
  struct stat held {};
  if (::fstat(file.get(), &held) != 0 || !same_file(held, replaced)) return fail(ErrorCode::io);
  in_place_ = std::move(file);
  return {};
}

Outcome Replacement::commit_in_place() {
  std::optional<PrivateSibling> kept;
  const int failure = [&]() -> int {
    if (!sync_fd(fd_.get())) return errno;
    // The file its name gives is still the one being written.
    struct stat named {};
    struct stat held {};
    if (!lstat_path(target_, named) || ::fstat(in_place_.get(), &held) != 0 || !same_file(named, held)) return -1;
    kept.emplace(PrivateSibling::make(target_, kKeepTag));
    if (!kept->fd) return errno;
    if (const int copied = copy_from_start(in_place_.get(), kept->fd.get()); copied != 0) return copied;
    if (!sync_fd(kept->fd.get())) return errno;
    const int written = overwrite(in_place_.get(), fd_.get());
    // The old bytes back; where even that fails, their copy stays beside the file.
    if (written != 0 && overwrite(in_place_.get(), kept->fd.get()) != 0) kept->keep();
    return written;
  }();
  discard();
  if (failure != 0) return std::unexpected(EngineError::io_failure(failure));
  return {};
}

void set_narrowed_access_notice(std::function<void(const fs::path&)> notice) {
  const std::lock_guard lock(notice_lock());
  narrowed_notice() = std::move(notice);
}

Outcome persist_output(const fs::path& source, const fs::path& destination) {
  auto replacement = Replacement::begin(destination);
  if (!replacement) return std::unexpected(replacement.error());
  // The errno of the first failure that has one (a full disk says so), -1
  // for one that has none, 0 when the copy is complete.
  const int failure = [&]() -> int {
    UniqueFd input = base::open_regular_file(source.native(), false);
    if (!input) return -1;
    std::string block(kCopyBlock, '\0');
    std::uint64_t total = 0;
    for (;;) {
      const auto got = base::read_some(input.get(), block.data(), block.size());
      if (!got) return got.error();
      if (*got == 0) return 0;
      total += *got;
      if (total > kMaxOutputBytes) return -1;
      if (auto written = base::write_all(replacement->fd(), std::string_view(block.data(), *got)); !written) {
        return write_failure(written);
      }
    }
  }();
  if (failure != 0) return std::unexpected(EngineError::io_failure(failure));
  return replacement->commit();
}

Outcome check_writable(const fs::path& path) {
  struct stat info {};
  if (has_nul(path)) return fail(ErrorCode::read_only);
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode) && !user_may_write(path)) return fail(ErrorCode::read_only);
  return {};
}

Outcome write_file_replacing(const fs::path& path, std::string_view bytes, mode_t mode) {
  if (auto writable = check_writable(path); !writable) return writable;
  struct stat info {};
  if (lstat_path(path, info)) {
    if (!S_ISREG(info.st_mode)) return fail(ErrorCode::io);
    if (::unlink(path.c_str()) != 0) return fail(ErrorCode::io);
  }
  UniqueFd file = create_exclusive(path, mode);
  if (!file) return std::unexpected(EngineError::io_failure(errno));
  if (auto written = base::write_all(file.get(), bytes); !written) {
    return std::unexpected(EngineError::io_failure(write_failure(written)));
  }
  return {};
}

Outcome write_file_atomically(const fs::path& target, std::string_view bytes, FileKind kind) {
  auto replacement = Replacement::begin(target, kind);
  if (!replacement) return std::unexpected(replacement.error());
  if (auto written = base::write_all(replacement->fd(), bytes); !written) {
    return std::unexpected(EngineError::io_failure(write_failure(written)));
  }
  return replacement->commit();
}

std::expected<std::vector<ListedFile>, EngineError> list_dossier_parts(AppState& state) {
  auto dossier = lock_state(state.dossier);
  if (!dossier) return std::unexpected(dossier.error());
  std::vector<ListedFile> files;
  files.reserve((*dossier)->size());
  for (std::size_t i = 0; i < (*dossier)->size(); ++i) {
    files.push_back({static_cast<std::uint64_t>(i), file_name_string((**dossier)[i])});
  }
  return files;
}

}  // namespace kavro::app
