/*
 * Keeps a list of file paths in the shared state and builds one PDF from it on a fresh engine.
 * Adding appends paths and replies with the whole list; a build names its parts by their position
 * in that list. The build copies what it needs under the lock, then releases it for the save
 * dialog and the long engine work. Only a successful build or a clear empties the list, so a
 * cancelled or failed build can be tried again with the same positions.
 */
#include "app/commands/dossier_commands.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "app/client/command_codecs.h"
#include "app/client/engine_errors.h"
#include "app/commands/created_files.h"
#include "app/commands/doc_command.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/state/limits.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Counted in bytes of UTF-8: a title made only of "é", two bytes each, may have 400 letters.
constexpr std::size_t kMaxDossierTitleBytes = 800;
constexpr std::size_t kMaxDossierLangBytes = 8;
// Converting office files and joining up to 100 of them takes a while.
constexpr std::uint64_t kDossierSeconds = 600;
// Compared exactly, so "FR" or "fr-CA" is not in the list and the build uses "en".
constexpr std::array<std::string_view, 6> kInterfaceLanguages = {"fr", "en", "de", "es", "it", "pt"};

// The result converts to std::expected of any value type, so both bodies can return it.
std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }

// `id` is the zero-based position of a file in the dossier list, and `title` is the text sent with
// that part.
struct Item {
  std::uint64_t id = 0;
  std::string title;
};

// [[id, title], ...]
bool read_items(ipc::JsonReader& r, std::vector<Item>& items) {
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    Item item;
    if (!r.begin_array()) return false;
    if (!r.next_element() || !r.read_u64(item.id)) return r.fail("[id, title] attendu");
    if (!r.next_element() || !r.read_string(item.title)) return r.fail("[id, title] attendu");
    // A third element is an error, not ignored: [0, "Annexe", 1] is refused.
    if (r.next_element()) return r.fail("[id, title] attendu");
    // next_element also returns false when reading fails, so the end of the pair has to be told
    // from a failure before the item is kept.
    if (r.failed()) return false;
    items.push_back(std::move(item));
  }
  return !r.failed();
}

// Every key may be missing; unknown keys are skipped.
bool read_options(ipc::JsonReader& r, ipc::Options& opts) {
  if (!r.begin_object()) return false;
  std::string key;
  while (r.next_member(key)) {
    bool ok = true;
    if (key == "title") {
      ok = r.read_string(opts.title);
    } else if (key == "subtitle") {
      ok = r.read_string(opts.subtitle);
    } else if (key == "author") {
      ok = r.read_string(opts.author);
    } else if (key == "date") {
      ok = r.read_string(opts.date);
    } else if (key == "toc") {
      ok = r.read_bool(opts.toc);
    } else if (key == "numbers") {
      ok = r.read_bool(opts.numbers);
    } else if (key == "bookmarks") {
      ok = r.read_bool(opts.bookmarks);
    } else if (key == "lang") {
      ok = r.read_string(opts.lang);
    } else {
      // The value must be consumed even when the key is unknown, or the reader would not stand at
      // the next member.
      ok = r.skip_value();
    }
    if (!ok) return false;
  }
  return !r.failed();
}

std::expected<std::vector<ListedFile>, EngineError> dossier_add_body(AppContext& app,
                                                                     std::optional<std::uint64_t> doc) {
  std::vector<fs::path> added;
  // With a document number its known path is added and no dialog is shown. The doc_paths lock ends
  // with this branch, so it is never held together with the dossier lock below.
  if (doc) {
    auto paths = lock_state(app.state.doc_paths);
    if (!paths) return std::unexpected(paths.error());
    const auto found = (*paths)->find(*doc);
    if (found == (*paths)->end()) return fail(ErrorCode::no_such_doc);
    added.push_back(found->second);
  } else {
    const auto picked = app.desktop.open_files_dialog(FileFilter{
        "PDF, Word, Excel, PowerPoint, images, texte", {"pdf", "docx", "xlsx", "pptx", "txt", "png", "jpg", "jpeg"}});
    auto chosen = local_chosen_paths(picked);
    if (!chosen) return std::unexpected(chosen.error());
    added.assign(chosen->begin(), chosen->end());
  }
  {
    auto list = lock_state(app.state.dossier);
    if (!list) return std::unexpected(list.error());
    // All or nothing: with two places left and three files chosen, none is added. Test and
    // insertion share one lock, so two additions at once cannot pass the limit together.
    if ((*list)->size() + added.size() > kMaxDossierParts) return std::unexpected(EngineError::too_large(kLabelFiles));
    (*list)->insert((*list)->end(), added.begin(), added.end());
  }
  return list_dossier_parts(app.state);
}

std::expected<std::optional<Created>, EngineError> dossier_build_body(AppContext& app, const std::vector<Item>& items,
                                                                      ipc::Options opts) {
  std::vector<ipc::Part> parts;
  std::vector<fs::path> files;
  {
    auto list = lock_state(app.state.dossier);
    if (!list) return std::unexpected(list.error());
    for (const Item& item : items) {
      // A list of three files accepts 0 to 2. The same position may come twice, and its file is
      // then used twice.
      if (item.id >= (*list)->size()) return fail(ErrorCode::bad_range);
      const fs::path& path = (**list)[item.id];
      files.push_back(path);
      // The request carries the path as UTF-8 text, which may differ from a name that is not valid
      // UTF-8; `files` keeps the exact path for the comparisons below.
      parts.push_back({base::lossy_utf8(path.native()), item.title});
    }
  }
  auto chosen = ask_save_path(app.desktop, "dossier.pdf", "pdf", std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  // Cancelled: a success without a value, and the list stays as it was.
  if (!*chosen) return std::optional<Created>();
  const fs::path destination = std::move(**chosen);
  // The destination is checked against each source, then against the open documents, before the
  // engine is started, so a refusal costs no build.
  for (const fs::path& file : files) {
    if (auto free = refuse_same_file(destination, file); !free) return std::unexpected(free.error());
  }
  if (auto free = refuse_open_document_file(app.state, destination, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  // An unlisted or empty language falls back to English instead of failing. Only a text over the
  // byte limit is refused, earlier in dossier_build_command: "nl" gives "en", but "français", nine
  // bytes, gives bad_range.
  if (std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), opts.lang) == kInterfaceLanguages.end()) {
    opts.lang = "en";
  }
  auto built = build_on_fresh_engine(
      app.state, destination,
      [&](const std::string& out) {
        return ipc::req::Dossier{parts, opts, out};
      },
      kDossierSeconds, "Dossier");
  if (!built) return std::unexpected(built.error());
  auto list = lock_state(app.state.dossier);
  if (!list) return std::unexpected(list.error());
  (*list)->clear();
  return Created{destination};
}

}  // namespace

CommandReply dossier_add_command(AppContext& app, CommandArgs& args) {
  const auto doc = args.optional_u64("docId");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, dossier_add_body(app, doc),
                         [](std::string& out, const std::vector<ListedFile>& files) { out = write_list_item(files); });
}

CommandReply dossier_build_command(AppContext& app, CommandArgs& args) {
  std::vector<Item> items;
  ipc::Options opts;
  args.read("items", [&](ipc::JsonReader& r) { return read_items(r, items); });
  args.read("opts", [&](ipc::JsonReader& r) { return read_options(r, opts); });
  if (!args.ok()) return args.rejection();
  const bool titles_fit = std::all_of(items.begin(), items.end(),
                                      [](const Item& item) { return item.title.size() <= kMaxDossierTitleBytes; });
  // These limits are tested before the save dialog, so the user is not asked for a name in vain.
  // One title that is too long refuses the whole build.
  if (items.empty() || items.size() > kMaxDossierParts || !titles_fit || opts.lang.size() > kMaxDossierLangBytes) {
    return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  }
  return journaled_reply(app.state, dossier_build_body(app, items, std::move(opts)), created_writer(app.state));
}

// Positions handed out earlier no longer name a file after this; a build that uses them gets
// bad_range while the list is empty.
CommandReply dossier_clear_command(AppContext& app, CommandArgs&) {
  auto list = lock_state(app.state.dossier);
  if (!list) return CommandReply::rejected(list.error());
  (*list)->clear();
  return CommandReply::json("null");
}

}  // namespace kavro::app
