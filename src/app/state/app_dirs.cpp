#include "app/state/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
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
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return fs::path(entry.pw_dir);
}

AppDirs xdg_app_dirs() {
  AppDirs dirs;
  if (auto data = base_dir("XDG_DATA_HOME", ".local/share")) dirs.data_dir = *data / kAppFolderName;
  if (auto state = base_dir("XDG_STATE_HOME", ".local/state")) dirs.log_dir = *state / kAppFolderName;
  return dirs;
}

}  // namespace kavro::app
