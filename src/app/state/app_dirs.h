// Where the application keeps its files, by the XDG base-directory rules:
// the recent list in the data directory, the crash file in the state (log)
// directory, both in a folder named after the package.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavro::app {

// The desktop identifier (single-instance name, web view data).
inline constexpr std::string_view kApplicationId = "ch.kavro.pdfkavro";
// The folder inside the data and state directories.
inline constexpr std::string_view kAppFolderName = "pdf-kavro";

struct AppDirs {
  std::optional<std::filesystem::path> data_dir;  // holds "recent.json"
  std::optional<std::filesystem::path> log_dir;   // holds "crash.txt"
};

// $XDG_DATA_HOME/pdf-kavro (default ~/.local/share/pdf-kavro) and
// $XDG_STATE_HOME/pdf-kavro (default ~/.local/state/pdf-kavro). A relative
// XDG value is ignored, as the rules ask; without a home directory the
// default is unknown.
AppDirs xdg_app_dirs();

// HOME when set to an absolute path, else the password database's entry.
std::optional<std::filesystem::path> home_directory();

}  // namespace kavro::app
