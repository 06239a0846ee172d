// new_pdf: a blank document built in memory, written where the user chooses
// and opened like any other file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/client/pipes.h"
#include "app/commands/blank_pdf.h"
#include "app/commands/doc_command.h"
#include "app/commands/editing_commands.h"
#include "app/state/open_document.h"
#include "app/state/output_files.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The bytes at `target` whole or not at all: a hidden sibling is written,
// flushed and renamed over it, and the directory is flushed after the
// rename, so a crash leaves the old file or the new one.
std::expected<void, EngineError> write_durably(const fs::path& target, std::string_view bytes) {
  const fs::path sibling = sibling_temp_path(target, "new");
  UniqueFd file(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return std::unexpected(EngineError::of(ErrorCode::io));
  const bool placed = write_all(file.get(), bytes) && sync_fd(file.get()) && ::close(file.release()) == 0 &&
                      ::rename(sibling.c_str(), target.c_str()) == 0;
  if (!placed) {
    file.reset();
    ::unlink(sibling.c_str());
    return std::unexpected(EngineError::of(ErrorCode::io));
  }
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) (void)sync_fd(dir.get());
  return {};
}

std::expected<std::optional<DocSummary>, EngineError> new_pdf_body(AppContext& app, const std::string& format,
                                                                   bool landscape, std::uint16_t pages) {
  const auto size = paper_size(format, landscape);
  if (!size) return std::unexpected(EngineError::of(ErrorCode::unsupported));
  auto bytes = build_blank_pdf(pages, size->first, size->second);
  if (!bytes) return std::unexpected(bytes.error());

  auto chosen = ask_save_path(app.desktop, "document.pdf", "pdf");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  const fs::path target = std::move(**chosen);
  if (auto free = refuse_open_document_file(app.state, target, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  if (auto writable = check_writable(target); !writable) return std::unexpected(writable.error());
  if (auto written = write_durably(target, *bytes); !written) return std::unexpected(written.error());

  auto summary = open_document(app.state, target, std::nullopt);
  if (!summary) return std::unexpected(summary.error());
  return std::optional<DocSummary>(std::move(*summary));
}

}  // namespace

CommandReply new_pdf_command(AppContext& app, CommandArgs& args) {
  const std::string format = args.text("format");
  const bool landscape = args.boolean("landscape");
  const std::uint16_t pages = args.u16("pages");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, new_pdf_body(app, format, landscape, pages),
                         [](std::string& out, const std::optional<DocSummary>& summary) {
                           if (summary) {
                             write_doc_summary(out, *summary);
                           } else {
                             out = "null";
                           }
                         });
}

}  // namespace kavro::app
