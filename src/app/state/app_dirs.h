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

// Makes `dir` and its missing parents as folders only the user may enter
// (0700) and narrows `dir` itself to 0700 when it exists already. False when
// `dir` is not, afterwards, a folder the user owns.
bool make_private_directories(const std::filesystem::path& dir);

// Another data folder, for when the one of the rules cannot be made (its
// XDG_DATA_HOME lies below a regular file, say): the web view's sandbox
// binds folders of the data base directory and would not start, so the base
// itself is replaced for this process.
struct DataDirFallback {
  std::filesystem::path base;  // the new XDG_DATA_HOME
  bool temporary = false;      // a folder of this run only, removed at its end
};

// Makes `dirs.data_dir` private; when it cannot be made, moves it to the
// default below the home directory, else to a fresh private folder under
// the temporary directory, and says which. nullopt when nothing moved.
std::optional<DataDirFallback> settle_data_dir(AppDirs& dirs);

// HOME when set to an absolute path, else the password database's entry.
std::optional<std::filesystem::path> home_directory();

}  // namespace kavro::app
