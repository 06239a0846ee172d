/*
 * Works out the data and log folders from the environment or the home directory, and makes the
 * data folder private to the user. xdg_app_dirs only computes paths and creates nothing.
 * settle_data_dir creates the data folder and may point data_dir elsewhere or unset it, so it must
 * run before that path is used.
 */
#include "app/state/app_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here too, since its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> base_dir(const char* variable, const char* home_default) {
  if (auto value = absolute_env(variable)) return value;
  if (auto home = home_directory()) return *home / home_default;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_directory() {
  if (auto home = absolute_env("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives result 0 with `found` null, so both are tested. The strings of
  // `entry` lie in `buffer`, hence the copy into a path before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return fs::path(entry.pw_dir);
}

bool make_private_directories(const fs::path& dir) {
  if (dir.empty()) return false;
  fs::path partial;
  // For /a/b this tries /, /a and /a/b in turn, parents first.
  for (const auto& part : dir) {
    partial /= part;
    ::mkdir(partial.c_str(), 0700);  // an existing one is fine; the check below decides
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // The mask includes the setuid, setgid and sticky bits, so 02700 is reset as well.
  return (info.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

std::optional<DataDirFallback> settle_data_dir(AppDirs& dirs) {
  if (!dirs.data_dir || make_private_directories(*dirs.data_dir)) return std::nullopt;
  if (auto home = home_directory()) {
    const fs::path base = *home / ".local/share";
    // The default is skipped when it is the very folder that just failed.
    if (base / kAppFolderName != *dirs.data_dir && make_private_directories(base / kAppFolderName)) {
      dirs.data_dir = base / kAppFolderName;
      return DataDirFallback{base, false};
    }
  }
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  std::string pattern = (error ? fs::path("/tmp") : temp) / "pdf-kavro-data-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    dirs.data_dir.reset();
    return std::nullopt;
  }
  const fs::path base = pattern;
  dirs.data_dir = base / kAppFolderName;
  if (!make_private_directories(*dirs.data_dir)) dirs.data_dir.reset();
  return DataDirFallback{base, true};
}

AppDirs xdg_app_dirs() {
  AppDirs dirs;
  if (auto data = base_dir("XDG_DATA_HOME", ".local/share")) dirs.data_dir = *data / kAppFolderName;
  if (auto state = base_dir("XDG_STATE_HOME", ".local/state")) dirs.log_dir = *state / kAppFolderName;
  return dirs;
}

}  // namespace kavro::app
