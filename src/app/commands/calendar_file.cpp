#include "app/commands/calendar_file.h"

#include <filesystem>

#include "app/commands/created_files.h"
#include "app/commands/doc_command.h"
#include "app/commands/frame.h"
#include "app/state/output_files.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

constexpr std::string_view kCalendarHead = "BEGIN:VCALENDAR\r\n";
constexpr std::string_view kCalendarEnd = "END:VCALENDAR";
constexpr std::string_view kDefaultStem = "echeances";

// The text is written through a hidden sibling renamed over the target, like
// every other output, so a failed write never leaves half a calendar; a link
// keeps naming the file it replaces, as for every other output. An open
// document's own file is refused.
std::expected<bool, EngineError> save_ics_body(AppContext& app, const std::string& stem, const std::string& content) {
  auto chosen = ask_save_path(app.desktop, stem + ".ics", "ics", std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return false;
  const fs::path target = std::move(**chosen);
  if (auto free = refuse_open_document_file(app.state, target, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  if (auto written = write_file_atomically(target, content, FileKind::output); !written) {
    return std::unexpected(written.error());
  }
  return true;
}

}  // namespace

bool is_calendar_text(std::string_view content) {
  if (content.size() < kMinCalendarBytes || content.size() > kMaxCalendarBytes) return false;
  if (!content.starts_with(kCalendarHead)) return false;
  // The end of the text without its trailing White_Space.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < content.size();) {
    const auto c = base::decode_utf8(content, pos);
    pos += c.length;
    if (!c.valid || !base::is_white_space(c.code)) end = pos;
  }
  return end >= kCalendarEnd.size() && content.substr(0, end).ends_with(kCalendarEnd);
}

CommandReply save_ics_command(AppContext& app, CommandArgs& args) {
  const std::string name = args.text("name");
  const std::string content = args.text("content");
  if (!args.ok()) return args.rejection();
  // A text that is no calendar is refused before any dialog, unjournaled.
  if (!is_calendar_text(content)) return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  return journaled_reply(app.state, save_ics_body(app, proposed_stem(name, kDefaultStem), content),
                         [](std::string& out, bool written) { out = written ? "true" : "false"; });
}

}  // namespace kavro::app
