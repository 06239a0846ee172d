#include "app/state/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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
namespace fs = std::filesystem;

constexpr std::size_t kCopyBlock = 1 << 16;
constexpr std::string_view kPlaceTag = "place";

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
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

std::string sibling_name_part(const fs::path& target) {
  const std::string name = file_name_string(target);
  return name.empty() ? std::string("pdf") : truncate_chars(name, kSiblingNameChars);
}

// A dot after the first character; "name." has an empty extension.
bool has_extension(const std::string& name) { return name.find('.', 1) != std::string::npos; }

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
  std::optional<mode_t> keep;
  mode_t create_mode = kOutputFileMode;
  struct stat info {};
  if (kind == FileKind::record) {
    keep = create_mode = kPrivateFileMode;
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
    keep = info.st_mode & 07777;
    // The sibling is never wider than the file it replaces; the bits the
    // umask takes off come back at the commit.
    create_mode = *keep & 0777;
  } else if (has_nul(destination) || errno != ENOENT) {
    create_mode = kPrivateFileMode;
  }

  // 2. The sibling, with that mode from its first moment.
  fs::path temp = sibling_temp_path(target, kPlaceTag);
  UniqueFd fd = create_exclusive(temp, create_mode);
  if (!fd) return std::unexpected(EngineError::io_failure(errno));
  return Replacement(std::move(target), std::move(temp), std::move(fd), keep);
}

Replacement::Replacement(fs::path target, fs::path temp, UniqueFd fd, std::optional<mode_t> keep)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)), keep_mode_(keep) {}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      fd_(std::move(other.fd_)),
      keep_mode_(other.keep_mode_) {}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Outcome Replacement::commit() {
  if (temp_.empty()) return fail(ErrorCode::io);
  const int failure = [&]() -> int {
    if (!sync_fd(fd_.get())) return errno;
    struct stat info {};
    if (keep_mode_ && (::fstat(fd_.get(), &info) != 0 || (info.st_mode & 07777) != *keep_mode_) &&
        ::fchmod(fd_.get(), *keep_mode_) != 0) {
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
  return {};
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
