/*
 * Answers the page's small system requests. The diagnostics report and the saved crash text are
 * both gathered here and pass through mask_home before they leave. The commands that open
 * something check their argument first, then start the desktop's opener with an environment
 * filtered by opener_environment. The remaining commands are thin: they decode their arguments,
 * call a helper and turn its result into a reply.
 */
#include "app/commands/system_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "app/client/engine_errors.h"
#include "app/client/pipes.h"
#include "app/client/supervision.h"
#include "app/commands/choices.h"
#include "app/commands/created_files.h"
#include "app/commands/limits.h"
#include "app/state/crash.h"
#include "app/state/paths.h"
#include "app/state/recent.h"
#include "base/io.h"
#include "base/utf8.h"
#include "ipc/json_writer.h"
#include "qrbill/references.h"

extern char** environ;  // NOLINT: the POSIX process environment

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

// Variables that would make the opener load our (or a bundle's) libraries.
constexpr std::array<std::string_view, 14> kOpenerDroppedVariables{
    "LD_LIBRARY_PATH",
    "LD_PRELOAD",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GDK_PIXBUF_MODULE_FILE",
    "GIO_MODULE_DIR",
    "GSETTINGS_SCHEMA_DIR",
    "PYTHONHOME",
    "PYTHONPATH",
    "PERLLIB",
    "QT_PLUGIN_PATH",
    "GST_PLUGIN_SYSTEM_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0",
};

// Some("...") with quotes, backslashes and control characters escaped (bytes
// that are not UTF-8 shown as U+FFFD), or None.
std::string quoted_path(const fs::path* path) {
  if (path == nullptr) return "None";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "Some(\"";
  for (const char c : path_text(*path)) {
    // Plain char may be signed, which would make the bytes of a multi-byte character negative and
    // so look like control characters below.
    const auto code = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (code < 0x20 || code == 0x7F) {
          out += "\\u{";
          out.push_back(kHex[code >> 4]);
          out.push_back(kHex[code & 0xF]);
          out += "}";
        } else {
          out.push_back(c);
        }
    }
  }
  out += "\")";
  return out;
}

const char* yes_no(bool value) { return value ? "true" : "false"; }

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// Unset and invalid UTF-8 both give nullopt; a variable set to nothing gives an empty string.
std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Hands the crash text out once: the file is unlinked after a successful read, so a later call
// finds nothing until a new crash is written. A failed open or read leaves the file in place.
std::optional<std::string> read_last_crash(const std::optional<fs::path>& log_dir) {
  if (!log_dir) return std::nullopt;
  const fs::path file = *log_dir / kCrashFileName;
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link counts as not regular and is removed
  // rather than followed.
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    std::error_code ignored;
    fs::remove_all(file, ignored);
    return std::nullopt;
  }
  std::string bytes;
  {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    auto read = base::read_up_to(fd.get(), kCrashReadBytes);
    if (!read) return std::nullopt;
    bytes = std::move(*read);
  }
  ::unlink(file.c_str());
  // The bytes are made valid UTF-8 before the cut, since the limit counts characters.
  return mask_home(truncate_chars(base::lossy_utf8(bytes), kCrashTextChars));
}

bool acceptable_site_url(std::string_view url) {
  // The base ends in a slash, so a longer host name that merely begins the same way does not
  // match.
  if (!url.starts_with(kSiteBase) || url.size() > kMaxSiteUrlBytes) return false;
  for (const char c : url) {
    const auto code = static_cast<unsigned char>(c);
    // Only visible ASCII passes: spaces, control characters and bytes from 0x7F up are refused, so
    // other characters must arrive percent-encoded.
    if (code < 33 || code > 126) return false;
  }
  return true;
}

// Builds a filtered copy for the child; this process's own environment stays as it is.
std::vector<std::string> opener_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Names are compared whole: GTK_PATH=/x is dropped, GTK_PATHS=/x is kept. An entry without an
    // equals sign counts as a name entirely.
    const std::string_view name = text.substr(0, text.find('='));
    bool dropped = false;
    for (const auto variable : kOpenerDroppedVariables) dropped = dropped || name == variable;
    if (!dropped) out.emplace_back(text);
  }
  return out;
}

}  // namespace

std::string mask_home(std::string text) {
  auto home = utf8_env("HOME");
  if (!home) home = utf8_env("USERPROFILE");
  // The minimum keeps a home of "/" from turning each slash into "~", and an empty one from
  // matching without end in the loop below. A HOME that is valid but too short does not fall back
  // to USERPROFILE.
  if (!home || home->size() < kHomeMinBytes) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t hit = text.find(*home); hit != std::string::npos; hit = text.find(*home, from)) {
    out.append(text, from, hit - from);
    out += "~";
    // The search goes on behind the match, so the text is passed over once: with home /home/ann,
    // "in /home/ann/x" becomes "in ~/x".
    from = hit + home->size();
  }
  out.append(text, from);
  return out;
}

std::string diagnostics_text(AppState& state) {
  const fs::path* engine = state.engine_exe.get();
  const fs::path* pdfium = state.pdfium_dir.get();
  struct stat info {};
  const bool engine_exists = engine != nullptr && ::stat(engine->c_str(), &info) == 0;
  // Must be worked out before the next stat call reuses info. Any of the three execute bits
  // counts, whether or not this user may run the file.
  const bool engine_runs = engine_exists && (info.st_mode & 0111) != 0;
  const bool pdfium_exists = pdfium != nullptr && ::stat(pdfium->c_str(), &info) == 0;

  std::vector<std::string> journal;
  // The lines are copied so that the lock is released before the report is built. A broken lock
  // leaves the journal part empty instead of failing the report.
  if (auto lines = state.journal.lock()) journal.assign((*lines)->begin(), (*lines)->end());

  std::string text = std::string(kProductLine) + " — linux " + std::string(kArch);
  text += "\nworker : " + quoted_path(engine) + " (existe : " + yes_no(engine_exists) +
          ", exécutable : " + yes_no(engine_runs) + ")";
  text += "\npdfium : " + quoted_path(pdfium) + " (existe : " + yes_no(pdfium_exists) + ")";
  text += "\n" + join_lines(journal);
  text += "\n" + join_lines(engine_crash_log());
  // A weakened sandbox is not left unnoticed.
  if (const auto gaps = sandbox_gaps(); !gaps.empty()) text += "\n" + join_lines(gaps);
  // Masking the finished text covers the paths, the journal and the crash log in one go.
  return mask_home(std::move(text));
}

CommandReply diagnostics_command(AppContext& app, CommandArgs&) {
  std::string out;
  ipc::append_json_string(out, diagnostics_text(app.state));
  return CommandReply::json(std::move(out));
}

CommandReply last_crash_command(AppContext& app, CommandArgs&) {
  return reply_optional_string(read_last_crash(app.dirs.log_dir));
}

CommandReply open_site_command(AppContext& app, CommandArgs& args) {
  const std::string url = args.text("url");
  if (!args.ok()) return args.rejection();
  if (!acceptable_site_url(url)) return CommandReply::rejected(ipc::EngineError::of(ipc::ErrorCode::bad_url));
  // The address is an argument of its own and must start with the site base, so the opener cannot
  // read it as an option.
  if (!app.launcher.launch_detached({"xdg-open", url}, opener_environment())) {
    return CommandReply::rejected(ipc::EngineError::of(ipc::ErrorCode::io));
  }
  return CommandReply::null();
}

CommandReply store_install_command(AppContext&, CommandArgs&) { return CommandReply::json("false"); }

CommandReply show_in_folder_command(AppContext& app, CommandArgs& args) {
  // The page sends a position in the list of created files, not a path; the opener gets the file's
  // parent folder.
  const std::size_t position = args.index("out");
  if (!args.ok()) return args.rejection();
  const auto file = listed_path(app.state.created, position);
  if (!file) return CommandReply::rejected(file.error());
  if (!app.launcher.launch_detached({"xdg-open", file_uri(file->parent_path())}, opener_environment())) {
    return CommandReply::rejected(ipc::EngineError::of(ipc::ErrorCode::io));
  }
  return CommandReply::null();
}

CommandReply forget_recent_command(AppContext& app, CommandArgs& args) {
  const std::size_t index = args.index("idx");
  if (!args.ok()) return args.rejection();
  const auto forgotten = forget_recent_entry(app.state, index);
  if (!forgotten) return CommandReply::rejected(forgotten.error());
  return CommandReply::null();
}

// The page's reference helper: a QR reference ("QRR") or a creditor
// reference ("SCOR") built from what the user typed; null when none can be.
CommandReply qrbill_reference_command(AppContext&, CommandArgs& args) {
  const std::optional<ReferenceKind> kind = decode_choice<ReferenceKind>(args.text("kind"));
  const std::string input = args.text("input");
  if (!args.ok()) return args.rejection();
  std::optional<std::string> reference;
  // An unknown kind or an overlong input is not an error here: the reference stays empty, as for
  // input from which none can be built.
  if (kind && input.size() <= kMaxReferenceInputBytes) {
    reference = *kind == ReferenceKind::qrr ? qrbill::qr_reference(input) : qrbill::creditor_reference(input);
  }
  return reply_optional_string(reference);
}

}  // namespace kavro::app
