// Small helpers of the state and dispatcher tests: temporary folders, files,
// environment variables set for one test, and reading a reply's JSON.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_harness.h"
#include "scoped_env.h"

namespace kavro::test {

inline std::filesystem::path temp_folder() { return std::filesystem::path(make_temp_dir()); }

inline std::filesystem::path write_at(const std::filesystem::path& path, std::string_view bytes) {
  write_file(path.string(), bytes);
  return path;
}

inline std::string read_at(const std::filesystem::path& path) { return read_file(path.string()); }

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Names in a folder, hidden ones included.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kavro::test
