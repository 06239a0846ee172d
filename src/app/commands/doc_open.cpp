// open_pdf, take_launch_files and close_pdf.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/created_files.h"
#include "app/commands/doc_command.h"
#include "app/commands/launch_path.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "app/state/journal.h"
#include "app/state/open_document.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// At most one source is used: open_pdf_body tests recent, found, created and retry in that order
// and asks with a dialog when none is set. The three indexes each point into a different list of
// the application state.
struct OpenRequest {
  std::optional<std::string> password;
  bool retry = false;
  std::optional<std::string> name;  // of the protected file a retry is for
  std::optional<std::size_t> found;
  std::optional<std::size_t> recent;
  std::optional<std::size_t> created;
};

// The document's summary, or none when the dialog was cancelled. `name` is
// the file's name once its path is known, so that a failure can name it.
std::expected<std::optional<DocSummary>, EngineError> open_pdf_body(AppContext& app, OpenRequest request,
                                                                    std::optional<std::string>& name) {
  // Checked before a path is looked up or a dialog shown. `name` is still empty here, so the
  // rejection carries no file name.
  if (request.password && request.password->size() > kMaxPasswordBytes) {
    return std::unexpected(EngineError::of(ErrorCode::bad_password));
  }
  // Only a starting value, as std::expected needs one: each branch below replaces it or returns.
  std::expected<fs::path, EngineError> path = std::unexpected(EngineError::of(ErrorCode::no_such_doc));
  // The first source present wins. With recent = 2 and found = 0, entry 2 of the recent list is
  // opened and found is ignored.
  if (request.recent) {
    path = listed_path(app.state.recent, *request.recent);
  } else if (request.found) {
    path = listed_path(app.state.folder_hits, *request.found);
  } else if (request.created) {
    path = listed_path(app.state.created, *request.created);
  } else if (request.retry) {
    path = pending_password_path(app.state, request.name);
  } else {
    const auto choice = app.desktop.open_dialog(FileFilter{"PDF", {"pdf"}});
    // A cancelled dialog is a success without a value, which open_pdf_command writes as null;
    // nothing is journaled for it.
    if (!choice) return std::nullopt;
    if (!choice->local) return std::unexpected(EngineError::of(ErrorCode::io));
    path = *choice->local;
  }
  if (!path) return std::unexpected(path.error());
  // Must come before the path is moved into open_document. From here on a failure is reported
  // together with this name.
  name = file_name_string(*path);
  emit_opening(app.desktop, *path);
  auto summary = open_document(app.state, std::move(*path), std::move(request.password));
  if (!summary) return std::unexpected(summary.error());
  return std::optional<DocSummary>(std::move(*summary));
}

}  // namespace

CommandReply open_pdf_command(AppContext& app, CommandArgs& args) {
  OpenRequest request;
  request.password = args.optional_text("password");
  request.retry = args.boolean("retry");
  request.name = args.optional_text("name");
  request.found = args.optional_index("found");
  request.recent = args.optional_index("recent");
  // The argument is called "out" on the wire, unlike the field it fills.
  request.created = args.optional_index("out");
  if (!args.ok()) return args.rejection();
  std::optional<std::string> name;
  auto result = open_pdf_body(app, std::move(request), name);
  // journaled_reply rejects with the error alone, so a failure that has a name is journaled and
  // rejected here instead. Failures before the path was known, and all successes, take the common
  // way below.
  if (!result && name) {
    record_journal_error(app.state, result.error());
    return CommandReply::rejected(result.error(), *name);
  }
  return journaled_reply(app.state, std::move(result), [](std::string& out, const std::optional<DocSummary>& summary) {
    if (summary) {
      write_doc_summary(out, *summary);
    } else {
      out = "null";
    }
  });
}

CommandReply take_launch_files_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  std::vector<fs::path> paths;
  {
    // The scope ends before the first file is opened, so the launch lock is not held during the
    // engine work. Setting ready and taking the paths under one lock leaves no moment in between
    // for another holder of the lock.
    auto launch = lock_state(app.state.launch);
    if (!launch) {
      record_journal_error(app.state, launch.error());
      return CommandReply::rejected(launch.error());
    }
    (*launch)->ready = true;
    // Leaves an empty list behind, so a second call does not open the same files again.
    paths = std::exchange((*launch)->paths, {});
  }
  // Each file's failure travels in the reply; none is journaled, as on the
  // launch path after the front end is ready.
  std::string docs;
  std::string errors;
  for (auto& path : paths) {
    emit_opening(app.desktop, path);
    // The path is not moved, because the failure branch still needs it.
    auto opened = open_document(app.state, path, std::nullopt);
    if (opened) {
      docs += docs.empty() ? "" : ",";
      write_doc_summary(docs, *opened);
    } else {
      errors += errors.empty() ? "" : ",";
      write_launch_error(errors, opened.error(), path);
    }
  }
  // One failure does not stop the others: with A and C opened and B failed, docs holds A and C,
  // and errors holds B.
  return CommandReply::json("{\"docs\":[" + docs + "],\"errors\":[" + errors + "]}");
}

CommandReply close_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  // The reply is null whichever document the number names.
  forget_document(app.state, doc);
  return CommandReply::null();
}

}  // namespace kavro::app
