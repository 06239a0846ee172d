// protect_pdf and unprotect_pdf: the engine encrypts or decrypts; the
// commands check the passwords, draw the file key, choose where the result
// goes and keep the document's password in step with its file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/client/engine_request.h"
#include "app/commands/doc_command.h"
#include "app/commands/editing_commands.h"
#include "app/commands/limits.h"
#include "app/state/commit.h"
#include "app/state/edit_step.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "app/state/undo.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Counted in characters, not bytes, and applied to each password separately: "é" counts once
// although UTF-8 stores it in two bytes. 127 characters pass, 128 are refused.
constexpr std::size_t kMaxPasswordChars = 127;
constexpr std::size_t kFileKeyBytes = 32;

// The key leaves this process only inside the request; no copy stays here.
void wipe(std::vector<std::uint8_t>& bytes) {
  // Covers the current size() elements only, so a vector that has been moved from is left with
  // nothing to erase.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  // The empty assembly claims to read memory through the pointer. Without it the compiler could
  // drop the zeroing, since nothing reads the bytes again before they are freed.
  asm volatile("" : : "r"(bytes.data()) : "memory");  // NOLINT(hicpp-no-assembler): keeps the stores
}

// Fills the key from the system's random device and returns it only when complete; a failed open
// or read gives an internal error, never a partial key.
std::expected<std::vector<std::uint8_t>, EngineError> draw_file_key() {
  const auto failure = [] { return std::unexpected(EngineError::internal("aléa")); };
  const base::UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd) return failure();
  std::vector<std::uint8_t> key(kFileKeyBytes);
  for (std::size_t have = 0; have < key.size();) {
    // A read may deliver fewer bytes than asked. After 20 of 32, `have` is 20 and the next round
    // asks for 12 at offset 20.
    const ssize_t got = ::read(fd.get(), key.data() + have, key.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // End of file (0) counts as a failure too; otherwise `have` would stop growing and the loop
    // would not end.
    if (got <= 0) return failure();
    have += static_cast<std::size_t>(got);
  }
  if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; })) return failure();
  return key;
}

// The error_code overload keeps a failed removal from throwing, and a path that is already gone is
// no error.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Both exist and resolve to the same file.
bool is_own_file(const fs::path& target, const fs::path& own) {
  std::error_code error;
  // canonical fails on a path that does not exist, so a new file name chosen in the dialog gives
  // false here.
  const fs::path a = fs::canonical(target, error);
  if (error) return false;
  const fs::path b = fs::canonical(own, error);
  return !error && same_path(a, b);
}

// Returns the name by value and releases the entry's lock on return, so the caller can open a
// dialog without holding it.
std::expected<std::string, EngineError> document_file_name(AppState& state, std::uint64_t doc) {
  auto handle = find_document(state, doc);
  if (!handle) return std::unexpected(handle.error());
  auto entry = lock_state(**handle);
  if (!entry) return std::unexpected(entry.error());
  return file_name_string((**entry).path.filename());
}

// own_file is set only when the document's own file was replaced and reopened; protect_pdf_body
// then drops the undo snapshots.
struct Protected {
  std::expected<DocSummary, EngineError> summary;
  bool own_file = false;
};

// Runs with the document's entry locked: the engine writes the protected
// copy, which goes to `target` or over the document's own file.
Protected protect_locked(EngineProcess& engine, std::uint64_t doc, const fs::path& target, const std::string& user,
                         const std::string& owner, std::vector<std::uint8_t>& key) {
  const fs::path temp = temp_path_in(engine.private_dir, "lock");
  Protected result{std::unexpected(EngineError::of(ErrorCode::io))};
  // The key is moved, not copied, so the request holds the only bytes and the caller's vector has
  // given them up.
  ipc::req::Protect request{user, owner, std::move(key), path_text(temp)};
  auto sent = expect_done(engine_request(engine, request, kProtectSeconds));
  // Erased as soon as the engine has answered, ahead of the branches, so success and failure are
  // both covered.
  wipe(request.key);
  if (!sent) {
    // The engine closed its document whatever became of the request.
    if (ends_engine(sent.error())) {
      // With the engine ended there is nothing to reopen; the caller passes this error to
      // recover_engine.
      result.summary = std::unexpected(sent.error());
    } else {
      // If the reopening fails as well, its error replaces the first one, because it tells the
      // caller the state the document is now in.
      auto reopened = reopen_document(engine);
      result.summary = std::unexpected(reopened ? sent.error() : reopened.error());
    }
  } else if (is_own_file(target, engine.path)) {
    // The recorded password changes only once the protected file is in
    // place: a failed write leaves the document open with the old one.
    Commit commit = commit_to_file(engine, temp, user);
    // The write error is reported unless the reopening ended the engine. That error then takes
    // precedence, so that recover_engine receives it.
    if (!commit.written) {
      result.summary = std::unexpected(commit.written.error());
      if (!commit.reopened && ends_engine(commit.reopened.error()))
        result.summary = std::unexpected(commit.reopened.error());
    } else if (!commit.reopened) {
      result.summary = std::unexpected(commit.reopened.error());
    } else {
      result.summary = doc_summary(engine, doc, std::move(*commit.reopened));
      result.own_file = true;
    }
  } else {
    // The document is reopened whether or not the copy succeeded, and a reopening error is
    // reported ahead of a copy error.
    const auto copied = persist_output(temp, target);
    auto reopened = reopen_document(engine);
    if (!reopened) {
      result.summary = std::unexpected(reopened.error());
    } else if (!copied) {
      result.summary = std::unexpected(copied.error());
    } else {
      result.summary = doc_summary(engine, doc, std::move(*reopened));
    }
  }
  remove_quietly(temp);
  return result;
}

// An empty optional means the user cancelled the dialog, which is neither a failure nor a summary.
// The steps run in order: name, dialog, key, second lookup, then the locked work.
std::expected<std::optional<DocSummary>, EngineError> protect_pdf_body(AppContext& app, std::uint64_t doc,
                                                                       const std::string& user,
                                                                       const std::string& owner) {
  AppState& state = app.state;
  // No lock is held while the dialog is open.
  auto name = document_file_name(state, doc);
  if (!name) return std::unexpected(name.error());
  auto chosen = ask_save_path(app.desktop, *name, "pdf", std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  const fs::path target = std::move(**chosen);
  // Drawn only after a path is chosen, so a cancelled dialog leaves no key to erase. The early
  // returns below must wipe it themselves until protect_locked takes it.
  auto key = draw_file_key();
  if (!key) return std::unexpected(key.error());

  // Looked up again because the document may have been closed while the dialog was open.
  auto handle = find_document(state, doc);
  if (!handle) {
    wipe(*key);
    return std::unexpected(handle.error());
  }
  Protected result{std::unexpected(EngineError::of(ErrorCode::io))};
  bool lost = false;
  {
    auto entry = lock_state(**handle);
    if (!entry) {
      wipe(*key);
      return std::unexpected(entry.error());
    }
    result = protect_locked(**entry, doc, target, user, owner, *key);
    if (!result.summary) lost = recover_engine(state, **entry, result.summary.error());
  }
  // Runs after the block above has released the entry's lock; recover_engine, by contrast, needs
  // the entry still locked.
  if (lost) forget_document(state, doc);
  handle->reset();
  if (!result.summary) return std::unexpected(result.summary.error());
  if (result.own_file) drop_undo_snapshots(state, doc);
  // Asked after the snapshots may have been dropped, so the summary shows the undo state as it now
  // stands.
  result.summary->undo = has_undo(state, doc);
  return std::optional<DocSummary>(std::move(*result.summary));
}

}  // namespace

CommandReply protect_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::string user = args.text("user");
  const std::string owner = args.text("owner");
  if (!args.ok()) return args.rejection();
  // Only the user password is required; an empty owner password passes.
  if (user.empty() || base::utf8_char_count(user) > kMaxPasswordChars ||
      base::utf8_char_count(owner) > kMaxPasswordChars) {
    return CommandReply::rejected(EngineError::of(ErrorCode::bad_password));
  }
  return journaled_reply(app.state, protect_pdf_body(app, doc, user, owner),
                         [](std::string& out, const std::optional<DocSummary>& summary) {
                           if (summary) {
                             write_doc_summary(out, *summary);
                           } else {
                             out = "null";
                           }
                         });
}

CommandReply unprotect_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  // The last argument clears the stored password on the engine's record.
  auto result = run_edit_step(
      app.state, doc, [](const std::string& out) { return ipc::Req(ipc::req::Unprotect{out}); }, kProtectSeconds, {},
      // Every later reopening of the decrypted working copy goes without a password.
      [](EngineProcess& engine) { engine.password.reset(); });
  if (!result) return CommandReply::rejected(result.error());
  std::string out;
  write_doc_summary(out, *result);
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
