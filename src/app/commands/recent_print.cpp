// recent_files, the recent list as the start page shows it, and print_view.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/commands/reading_commands.h"
#include "app/state/journal.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {

CommandReply recent_files_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  auto recent = app.state.recent.lock();
  if (!recent) return CommandReply::json("[]");
  std::string out;
  ipc::JsonWriter w(out);
  w.begin_array();
  // The list is held while the files are looked at, so a change waits.
  const auto& paths = **recent;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat info {};
    if (::stat(paths[i].c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    w.begin_object().key("idx").u64(i).key("name").string(file_name_string(paths[i]));
    w.key("dir").string(file_name_string(paths[i].parent_path())).end_object();
  }
  w.end_array();
  return CommandReply::json(std::move(out));
}

CommandReply print_view_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  if (auto printed = app.desktop.print_main_view(); !printed) {
    const auto error = ipc::EngineError::internal("impression : " + printed.error());
    record_journal_error(app.state, error);
    return CommandReply::rejected(error);
  }
  return CommandReply::null();
}

}  // namespace kavro::app
